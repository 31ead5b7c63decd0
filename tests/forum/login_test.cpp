// The login requests and the captcha picture against the fake forum service.

#include "forum/login.h"
#include "forum/forum_test_support.h"
#include "http/fetch_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace dovrane::test {
namespace {

using ::testing::ElementsAre;

// The two pieces differ in _client_id and in _client_type (4 without a captcha, 2 with one), so a
// body built from the wrong piece fails the comparison of its head. Both end at "passwd=", which
// lets the tests append the escaped password directly.
const std::string withoutCaptchaPiece =
    "_client_id=wappc_1406016634164_489&_client_type=4&_client_version=3.2.1&from=tieba&net_type=1&passwd=";
const std::string withCaptchaPiece =
    "_client_id=wappc_1406117502283_501&_client_type=2&_client_version=3.2.1&from=tieba&net_type=1&passwd=";

// Only carol is asked for a captcha; the other two get their token from the first request. The
// second account has a non-ASCII name and password, so that a mix-up of GBK and UTF-8 shows.
const std::string loginScenario = R"({"accounts": [
    {"user": "alice", "password": "p", "bduss": "TOKA"},
    {"user": "李毅", "password": "密码pw", "bduss": "TOKL"},
    {"user": "carol", "password": "secret", "bduss": "TOKC", "captcha": true, "captcha_answer": "x7yz"}]})";

// Escaped forms from Python: "".join("%%%02X" % b for b in data), where data is
// base64.b64encode(password.encode("gbk")) or user.encode("utf-8").
const std::string alicePasswd = "%63%41%3D%3D";
// The name is escaped without Base64, one escape per byte: "a" is %61, and five letters give 15
// characters.
const std::string aliceUn = "%61%6C%69%63%65";
// Six bytes make exactly eight Base64 characters, "c2VjcmV0", so unlike alice's "cA==" this value
// has no padding.
const std::string carolPasswd = "%63%32%56%6A%63%6D%56%30";
const std::string carolUn = "%63%61%72%6F%6C";

// Shared by the login and the picture tests. Each test calls start first, which fills service and
// endpoints; it then calls the function under test with endpoints and reads from service what was
// really sent.
class Login : public ::testing::Test {
protected:
    // Results are left in members because a fatal ASSERT needs a function that returns void.
    void start(const std::string& scenario = loginScenario)
    {
        service = forumService(scenario);
        ASSERT_NE(service, nullptr);
        endpoints = service->endpoints();
    }

    // Gives the newest login request, so call it right after the login to be examined. With no
    // login logged it records a failure and returns an empty request, since back() on an empty
    // list is undefined.
    LoggedRequest lastLogin() const
    {
        const auto logins = service->requestsTo("/c/s/login");
        EXPECT_FALSE(logins.empty());
        return logins.empty() ? LoggedRequest{} : logins.back();
    }

    FakeForumService* service = nullptr;
    ServiceEndpoints endpoints;
};

// regex_match must cover the whole text, so 31 or 33 digits, or lower-case ones, fail. The value
// of the signature is not checked, just its form.
bool isSignField(const std::string& text)
{
    return std::regex_match(text, std::regex("[0-9A-F]{32}"));
}

TEST_F(Login, WithoutCaptchaSendsTheFixedPieceAndEscapedCredentials)
{
    start();
    EXPECT_EQ(loginWithoutCaptcha(endpoints, "alice", "p"), "BDUSS=TOKA");

    const LoggedRequest login = lastLogin();
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/c/s/login");
    EXPECT_EQ(login.headerCount("Cookie"), 0);
    const std::string head = withoutCaptchaPiece + alicePasswd + "&un=" + aliceUn + "&sign=";
    // The exact length comes first and is fatal: substr throws when its start lies past the end of
    // the body. The 32 is the length of the signature, which has to be the last thing in the body.
    ASSERT_EQ(login.body.size(), head.size() + 32) << login.body;
    EXPECT_EQ(login.body.substr(0, head.size()), head);
    EXPECT_TRUE(isSignField(login.body.substr(head.size())));
    // A 1-byte password: four Base64 characters, each escaped.
    EXPECT_EQ(login.formField("passwd")->size(), 12u);
    // ElementsAre also fixes the order and the number of fields, so an extra or moved field fails
    // here.
    EXPECT_THAT(formFieldNames(login.body),
                ElementsAre("_client_id", "_client_type", "_client_version", "from", "net_type", "passwd",
                            "un", "sign"));
}

TEST_F(Login, GbkNameAndPasswordTravelAsUtf8NameAndBase64OfTheGbkPassword)
{
    start();
    // The service decodes both and compares with its own account: only the
    // right bytes log in.
    EXPECT_EQ(loginWithoutCaptcha(endpoints, "李毅", "密码pw"), "BDUSS=TOKL");
    const LoggedRequest login = lastLogin();
    // The password is four GBK bytes plus "pw", six in all, which gives the eight Base64
    // characters "w9zC63B3". In UTF-8 it would be eight bytes and twelve characters.
    EXPECT_EQ(login.formField("passwd"), "%77%39%7A%43%36%33%42%33");
    EXPECT_EQ(login.formField("un"), "%E6%9D%8E%E6%AF%85");
}

TEST_F(Login, WrongPasswordOrUnknownUserGivesEmpty)
{
    start();
    // A wrong password and an unknown name give the same empty text, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(loginWithoutCaptcha(endpoints, "alice", "q"), "");
    EXPECT_EQ(loginWithoutCaptcha(endpoints, "nobody", "p"), "");
    EXPECT_EQ(loginWithCaptcha(endpoints, "alice", "q", "x7yz", "captchaservice0"), "");
}

TEST_F(Login, CaptchaRoundTrip)
{
    start();
    // The right password is not enough for carol. The same return value that would hold
    // "BDUSS=..." now holds the captcha identifier, and callers have to tell the two apart by how
    // the text begins.
    const std::string captchaId = loginWithoutCaptcha(endpoints, "carol", "secret");
    ASSERT_TRUE(std::regex_match(captchaId, std::regex("captchaservice[0-9a-f]{32}"))) << captchaId;
    EXPECT_THAT(service->pendingCaptchas(), ElementsAre(captchaId));

    const std::string picture = fetchCaptchaImage(endpoints, captchaId);
    // Sixteen is the 8-byte PNG signature plus the 8 bytes checked at the end, so the two checks
    // cannot overlap.
    ASSERT_GT(picture.size(), 16u);
    EXPECT_TRUE(picture.starts_with("\x89PNG\r\n\x1a\n"));
    // The whole file, zero bytes included, ending with its IEND chunk.
    EXPECT_TRUE(picture.ends_with(std::string("IEND\xae\x42\x60\x82", 8)));
    // A PNG has zero bytes right after its signature, in the length of the first chunk, so a
    // picture handled as zero-terminated text would be cut there.
    EXPECT_NE(picture.find('\0'), std::string::npos);
    const auto pictureRequests = service->requestsTo("/cgi-bin/genimage");
    ASSERT_EQ(pictureRequests.size(), 1u);
    EXPECT_EQ(pictureRequests[0].method, "GET");
    // The identifier is the whole query, with no parameter name before it.
    EXPECT_EQ(pictureRequests[0].target, "/cgi-bin/genimage?" + captchaId);
    EXPECT_EQ(pictureRequests[0].headerCount("Cookie"), 0);

    EXPECT_EQ(loginWithCaptcha(endpoints, "carol", "secret", "x7yz", captchaId), "BDUSS=TOKC");
    const LoggedRequest login = lastLogin();
    EXPECT_EQ(login.headerCount("Cookie"), 0);
    // The answer and the identifier go in unescaped.
    const std::string head =
        withCaptchaPiece + carolPasswd + "&un=" + carolUn + "&vcode=x7yz&vcode_md5=" + captchaId + "&sign=";
    ASSERT_EQ(login.body.size(), head.size() + 32) << login.body;
    EXPECT_EQ(login.body.substr(0, head.size()), head);
    EXPECT_TRUE(isSignField(login.body.substr(head.size())));
    EXPECT_THAT(formFieldNames(login.body),
                ElementsAre("_client_id", "_client_type", "_client_version", "from", "net_type", "passwd",
                            "un", "vcode", "vcode_md5", "sign"));

    // An answered captcha has no picture any more.
    EXPECT_EQ(fetchCaptchaImage(endpoints, captchaId), "");
}

TEST_F(Login, AWrongCaptchaAnswerGivesEmptyAndTheNewCaptchaApart)
{
    start();
    const std::string captchaId = loginWithoutCaptcha(endpoints, "carol", "secret");
    ASSERT_TRUE(captchaId.starts_with("captchaservice"));
    std::string next;
    // The new identifier comes out through the last argument. The return value stays empty, unlike
    // that of loginWithoutCaptcha, which returns the identifier itself.
    EXPECT_EQ(loginWithCaptcha(endpoints, "carol", "secret", "wrong", captchaId, nullptr, &next), "");
    // The service asked again: the new captcha is handed back beside the empty result.
    ASSERT_EQ(service->pendingCaptchas().size(), 1u);
    // One pending captcha that differs from the first means a wrong answer uses up the old one
    // too.
    EXPECT_EQ(next, service->pendingCaptchas()[0]);
    EXPECT_NE(next, captchaId);
    EXPECT_NE(lastLogin().body.find("&vcode=wrong&vcode_md5=" + captchaId + "&sign="), std::string::npos);
}

// One canned login reply and what each of the two login functions has to make of it.
struct LoginReplyCase {
    const char* name;
    std::string fault; // for the login endpoint
    std::string withoutCaptcha;
    std::string withCaptcha;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const LoginReplyCase& testCase, std::ostream* out) { *out << testCase.name; }
};

// Login already derives from ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoginReplies : public Login, public ::testing::WithParamInterface<LoginReplyCase> { };

TEST_P(LoginReplies, ReplyRules)
{
    // The scenario has no accounts: the results come from the canned reply alone, and the same
    // fault has to answer both calls below.
    start(R"({"faults": [)" + GetParam().fault + "]}");
    EXPECT_EQ(loginWithoutCaptcha(endpoints, "alice", "p"), GetParam().withoutCaptcha);
    EXPECT_EQ(loginWithCaptcha(endpoints, "alice", "p", "abcd", "captchaservice0"), GetParam().withCaptcha);
}

const std::string loginPath = "/c/s/login";

// The token runs up to the bar: "TOKX|abc" gives "BDUSS=TOKX", and without a bar there is no
// token. When a reply holds both a captcha and a token, the call without a captcha returns the
// captcha and the call with one returns the token. A captcha identifier runs to the next quote, or
// to the end of the text if none follows. The zero-byte case passes its length, 29, because the
// std::string constructor would otherwise stop at the zero after "x".
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplies,
    ::testing::Values(
        LoginReplyCase{"Token", bodyFault(loginPath, R"({"user":{"BDUSS":"TOKX|abc"},"error_code":"0"})"),
                       "BDUSS=TOKX", "BDUSS=TOKX"},
        LoginReplyCase{
            "CaptchaAndTokenIsACaptchaRequest",
            bodyFault(loginPath, R"({"anti":{"vcode_md5":"captchaserviceAB12"},"user":{"BDUSS":"TOKX|a"}})"),
            "captchaserviceAB12", "BDUSS=TOKX"},
        LoginReplyCase{"CaptchaOnly",
                       bodyFault(loginPath, R"({"anti":{"vcode_md5":"captchaserviceAB12","x":1}})"),
                       "captchaserviceAB12", ""},
        LoginReplyCase{"CaptchaWithoutQuote", bodyFault(loginPath, "need captchaservice"), "captchaservice",
                       ""},
        // "BDUSS=" with no token is no login.
        LoginReplyCase{"EmptyToken", bodyFault(loginPath, R"({"user":{"BDUSS":"|abc"}})"), "", ""},
        LoginReplyCase{"NoTokenField", bodyFault(loginPath, R"({"error_msg":"BDUSS expired"})"), "", ""},
        LoginReplyCase{"NoBarAfterToken", bodyFault(loginPath, R"({"user":{"BDUSS":"TOKX"}})"), "", ""},
        // Presence is checked with exact letter case.
        LoginReplyCase{"LowerCaseName", bodyFault(loginPath, R"({"user":{"bduss":"TOKX|abc"}})"), "", ""},
        LoginReplyCase{"TextEndsAtZeroByte",
                       bodyFault(loginPath, std::string("x\0{\"user\":{\"BDUSS\":\"TOKX|a\"}}", 29)), "", ""},
        LoginReplyCase{"TimeoutText", bodyFault(loginPath, fetchTimeoutMessage), "", ""},
        LoginReplyCase{"EmptyBody", actionFault(loginPath, "empty"), "", ""},
        LoginReplyCase{"Dropped", actionFault(loginPath, "drop"), "", ""}),
    ForumCaseName{});

struct PictureCase {
    const char* name;
    std::string fault; // for the picture endpoint
    std::string expected;
    friend void PrintTo(const PictureCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class CaptchaPictures : public Login, public ::testing::WithParamInterface<PictureCase> { };

// The identifier is made up and never issued by the service; the fault on the picture path decides
// the reply.
TEST_P(CaptchaPictures, OnlyARealReplyIsAPicture)
{
    start(R"({"faults": [)" + GetParam().fault + "]}");
    EXPECT_EQ(fetchCaptchaImage(endpoints, "captchaservice0"), GetParam().expected);
}

const std::string picturePath = "/cgi-bin/genimage";

// "ErrorPage" and "AnyOtherBytes" carry the same body, "GIF89a", so it is the status 500 that
// makes the first one empty. The last case also shows that the bytes are passed on without a check
// for PNG. A transfer cut midway gives nothing rather than the part that came.
INSTANTIATE_TEST_SUITE_P(
    Replies, CaptchaPictures,
    ::testing::Values(PictureCase{"ErrorPage", R"({"path": "/cgi-bin/genimage", "action": "status", "code": 500,
                                                   "body": "GIF89a"})",
                                  ""},
                      PictureCase{"CutShort", R"({"path": "/cgi-bin/genimage", "action": "cut", "body": "GIF89a-picture"})",
                                  ""},
                      PictureCase{"Dropped", actionFault(picturePath, "drop"), ""},
                      PictureCase{"Garbage", actionFault(picturePath, "garbage"), ""},
                      PictureCase{"AnyOtherBytes", bodyFault(picturePath, "GIF89a"), "GIF89a"}),
    ForumCaseName{});

} // namespace
} // namespace dovrane::test
