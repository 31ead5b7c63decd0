// fetchTbs and signForum against the fake forum service: the requests as they
// go over the wire, and how replies become results.

#include "forum/sign_request.h"
#include "forum/forum_test_support.h"
#include "http/fetch_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace dovrane::test {
namespace {

using ::testing::ElementsAre;

// Drives fetchTbs and signForum against a fake service and checks both ends: the value returned
// and the requests the service logged. Each test calls start() with a JSON scenario of accounts,
// forced codes or faults, then makes its calls with the endpoints that start() stored. signForum
// fetches the tbs token first and posts the form second, so a fault on one path shows how that
// step alone behaves. The parameterised fixtures reuse all this and add only their case type.
const std::string aliceTbs = "0123456789abcdef0123456789";
// The first raw string ends with the opening quote of the tbs value and the last begins with its
// closing quote, so the token lands between them as a JSON string.
const std::string aliceScenario =
    R"({"accounts": [{"user": "alice", "bduss": "TOKA", "tbs": ")" + aliceTbs + R"("}]})";

// Reads the system clock because the result is compared with a timestamp counted from the epoch; a
// steady clock has no such fixed start.
long long nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class SignRequest : public ::testing::Test {
protected:
    // Must run before anything uses service or endpoints. Tests that need other accounts or faults
    // pass their own scenario instead of the default one.
    void start(const std::string& scenario = aliceScenario)
    {
        service = forumService(scenario);
        ASSERT_NE(service, nullptr);
        endpoints = service->endpoints();
    }

    // The one sign request sent so far.
    LoggedRequest onlySignRequest() const
    {
        const auto signs = service->requestsTo("/c/c/forum/sign");
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // The empty request returned below keeps front() from being called on an empty vector.
        EXPECT_EQ(signs.size(), 1u);
        return signs.empty() ? LoggedRequest{} : signs.front();
    }

    // Null until start() has run; the fixture does not delete it.
    FakeForumService* service = nullptr;
    ServiceEndpoints endpoints;
};

TEST_F(SignRequest, BodyHasTheNineFieldsInOrderAndTheServiceAcceptsIt)
{
    start();
    // The two readings bracket the call, so the timestamp in the body must lie between them and no
    // tolerance is needed.
    const long long before = nowMillis();
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA;", "abc"), "0");
    const long long after = nowMillis();

    // The token request comes first and keeps the cookie text as stored.
    const auto requests = service->requests();
    // An ASSERT, because both elements are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/dc/common/tbs");
    EXPECT_EQ(requests[0].header("Cookie"), "BDUSS=TOKA;");
    EXPECT_EQ(requests[0].headerCount("Cookie"), 1);

    const LoggedRequest& sign = requests[1];
    EXPECT_EQ(sign.method, "POST");
    EXPECT_EQ(sign.target, "/c/c/forum/sign");
    // The sign request carries the login in its BDUSS field, so a Cookie header must not appear as
    // well.
    EXPECT_EQ(sign.headerCount("Cookie"), 0);
    EXPECT_EQ(sign.header("Content-Type"), "application/x-www-form-urlencoded");
    // The first eight names stand in byte order, capitals before "_" before small letters. "sign"
    // comes after them all, although it would sort before "tbs".
    EXPECT_THAT(formFieldNames(sign.body),
                ElementsAre("BDUSS", "_client_id", "_client_type", "_client_version", "fid", "kw", "tbs",
                            "timestamp", "sign"));
    // The ";" of the cookie text is not in the body's BDUSS field.
    EXPECT_TRUE(sign.body.starts_with("BDUSS=TOKA&_client_id=wappc_")) << sign.body;
    // Even plain letters are escaped in kw: "a" is byte 0x61 and becomes %61. fid is sent with an
    // empty value, not left out.
    EXPECT_NE(sign.body.find("&_client_type=2&_client_version=6.2.2&fid=&kw=%61%62%63&tbs=" + aliceTbs
                             + "&timestamp="),
              std::string::npos)
        << sign.body;
    // regex_match has to cover the whole value, so an extra digit here or a lower-case letter in
    // the digest below fails.
    EXPECT_TRUE(std::regex_match(*sign.formField("_client_id"), std::regex("wappc_[0-9]{13}_[0-9]{3}")));
    EXPECT_TRUE(std::regex_match(*sign.formField("sign"), std::regex("[0-9A-F]{32}")));

    const std::string timestamp = *sign.formField("timestamp");
    // Checked before std::stoll, which throws on text that is not a number; 13 digits fit in a
    // long long.
    ASSERT_TRUE(std::regex_match(timestamp, std::regex("[0-9]{13}"))) << timestamp;
    EXPECT_GE(std::stoll(timestamp), before);
    EXPECT_LE(std::stoll(timestamp), after);

    // The code "0" is only the reply. This shows that the service tied the token to alice and read
    // the forum name back unescaped.
    EXPECT_THAT(service->signedForums(), ElementsAre(std::pair<std::string, std::string>("alice", "abc")));
}

TEST_F(SignRequest, ASecondSignOfTheSameForumGivesTheSignedBeforeCode)
{
    start();
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "abc"), "0");
    // The service remembers the first sign within the test, so the same call now gets "160002",
    // which classifySignCode also counts as signedIn.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "abc"), "160002");
    // Every call fetches the token again: two requests per forum.
    EXPECT_EQ(service->requestsTo("/dc/common/tbs").size(), 2u);
    EXPECT_EQ(service->requestsTo("/c/c/forum/sign").size(), 2u);
}

struct ForumNameCase {
    const char* name;
    std::string forum;
    std::string escaped;
    // GoogleTest finds this through argument-dependent lookup and prints the case by its name, not
    // as raw bytes.
    friend void PrintTo(const ForumNameCase& testCase, std::ostream* out) { *out << testCase.name; }
};

// WithParamInterface and not TestWithParam: SignRequest already derives from ::testing::Test, and
// a second Test base would make the fixture ambiguous.
class ForumNameEscaping : public SignRequest, public ::testing::WithParamInterface<ForumNameCase> { };

TEST_P(ForumNameEscaping, EveryByteOfTheUtf8NameIsEscapedAndTheDigestStillHolds)
{
    start();
    const ForumNameCase& param = GetParam();
    // "0" means the service found the digest right over the unescaped value.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", param.forum), "0");
    // "a&b+c d" must arrive as %61%26%62%2B%63%20%64: a bare "&" would end the field and a bare
    // "+" would be read as a blank. "吧" is three bytes in UTF-8 and so gives three escapes.
    EXPECT_EQ(onlySignRequest().formField("kw"), param.escaped);
    EXPECT_THAT(service->signedForums(),
                ElementsAre(std::pair<std::string, std::string>("alice", param.forum)));
}

// Escaped forms from Python: "".join("%%%02X" % b for b in name.encode("utf-8")).
INSTANTIATE_TEST_SUITE_P(Names, ForumNameEscaping,
                         ::testing::Values(ForumNameCase{"Letters", "abc", "%61%62%63"},
                                           ForumNameCase{"OneChinese", "吧", "%E5%90%A7"},
                                           ForumNameCase{"TwoChinese", "李毅", "%E6%9D%8E%E6%AF%85"},
                                           ForumNameCase{"Separators", "a&b+c d", "%61%26%62%2B%63%20%64"},
                                           ForumNameCase{"Mixed", "c++吧", "%63%2B%2B%E5%90%A7"}),
                         ForumCaseName{});

struct SignCodeCase {
    const char* name;
    std::string code;
    friend void PrintTo(const SignCodeCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class SignCodes : public SignRequest, public ::testing::WithParamInterface<SignCodeCase> { };

TEST_P(SignCodes, TheReplysErrorCodeIsReturnedAsText)
{
    const std::string& code = GetParam().code;
    // sign_errors makes the service answer with the given code for the forum "failing", so the
    // call below must name that forum.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA"}],
              "sign_errors": [{"forum": "failing", "code": ")"
          + code + R"("}]})");
    // signForum passes success, known and unknown codes on alike; sorting them is left to
    // classifySignCode.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "failing"), code);
    // This holds for "0" and "160002" too: a forced code is sent without the forum being recorded
    // as signed.
    EXPECT_TRUE(service->signedForums().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SignCodes,
    ::testing::Values(SignCodeCase{"Blocked", "340006"}, SignCodeCase{"TooFast", "340011"},
                      SignCodeCase{"Midnight", "160003"}, SignCodeCase{"Unknown", "110001"},
                      SignCodeCase{"Banned", "2280015"}, SignCodeCase{"NotLoggedIn", "1"},
                      SignCodeCase{"Signed", "0"}, SignCodeCase{"SignedBefore", "160002"}),
    ForumCaseName{});

TEST_F(SignRequest, AnUnknownTokenGivesTheNotLoggedInCode)
{
    start();
    // No account in the scenario has this token, yet the result is the service's code and not an
    // empty text.
    EXPECT_EQ(signForum(endpoints, "BDUSS=NOBODY", "abc"), "1");
}

TEST_F(SignRequest, AnEmptyTbsIsStillSentAsTheSeventhField)
{
    // The replaced token reply has no tbs member, so there is no token to cut out and the form is
    // built with an empty one.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA"}],
              "faults": [)"
          + bodyFault("/dc/common/tbs", R"({"is_login":0})") + "]}");
    // The service rejects the empty token; its code comes back all the same.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "abc"), "1");
    const LoggedRequest sign = onlySignRequest();
    EXPECT_THAT(formFieldNames(sign.body),
                ElementsAre("BDUSS", "_client_id", "_client_type", "_client_version", "fid", "kw", "tbs",
                            "timestamp", "sign"));
    EXPECT_EQ(sign.formField("tbs"), "");
    // Looks at the neighbours as well: the empty field keeps its place between kw and timestamp.
    EXPECT_NE(sign.body.find("&kw=%61%62%63&tbs=&timestamp="), std::string::npos) << sign.body;
}

TEST_F(SignRequest, AFailedTokenRequestStillSendsTheSignRequest)
{
    // A dropped connection brings no reply at all, which has the same effect as a reply without a
    // token.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA"}],
              "faults": [)"
          + actionFault("/dc/common/tbs", "drop") + "]}");
    // The "1" can only come from the sign reply, so signForum did not stop after the failed first
    // step.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "abc"), "1");
    EXPECT_EQ(onlySignRequest().formField("tbs"), "");
}

// Shared by SignReplies and TbsFaults. scenarioFault is one JSON object placed in the "faults"
// array; an empty text leaves the array empty, so the service answers normally. An empty expected
// value means that nothing may be taken from the reply.
struct ReplyCase {
    const char* name;
    std::string scenarioFault; // a fault for the sign endpoint
    std::string expected;
    friend void PrintTo(const ReplyCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class SignReplies : public SignRequest, public ::testing::WithParamInterface<ReplyCase> { };

TEST_P(SignReplies, OnlyAQuotedErrorCodeCounts)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA"}], "faults": [)" + GetParam().scenarioFault
          + "]}");
    // An empty result is itself a valid input for classifySignCode, which counts it as
    // plainFailure.
    EXPECT_EQ(signForum(endpoints, "BDUSS=TOKA", "abc"), GetParam().expected);
}

const std::string signPath = "/c/c/forum/sign";

// A code is taken only when the reply is complete and the text "error_code":" stands in it, in
// either letter case and with no blank after the colon. "UnclosedInner" opens two braces and
// closes one, so its readable "0" still gives an empty result. Taking it would report a sign that
// a damaged reply does not prove.
INSTANTIATE_TEST_SUITE_P(
    Replies, SignReplies,
    ::testing::Values(
        ReplyCase{"BareNumber", bodyFault(signPath, R"({"error_code":0,"error_msg":"ok"})"), ""},
        ReplyCase{"Spaced", bodyFault(signPath, R"({"error_code": "0"})"), ""},
        ReplyCase{"UpperCaseMarker", bodyFault(signPath, R"({"ERROR_CODE":"340011"})"), "340011"},
        ReplyCase{"FirstCodeWins", bodyFault(signPath, R"({"error_code":"0","x":{"error_code":"1"}})"), "0"},
        ReplyCase{"Unclosed", bodyFault(signPath, R"({"error_code":"0)"), ""},
        ReplyCase{"TimeoutText", bodyFault(signPath, fetchTimeoutMessage), ""},
        ReplyCase{"EmptyBody", actionFault(signPath, "empty"), ""},
        ReplyCase{"Dropped", actionFault(signPath, "drop"), ""},
        ReplyCase{"Garbage", actionFault(signPath, "garbage"), ""},
        // Whole JSON with blanks after it is still whole.
        ReplyCase{"TrailingBlanks", bodyFault(signPath, "{\"error_code\":\"0\"}\r\n "), "0"},
        // The JSON stops before its closing brace, though the transfer is whole.
        ReplyCase{"UnclosedObject", bodyFault(signPath, R"({"error_code":"0")"), ""},
        ReplyCase{"UnclosedInner", bodyFault(signPath, R"({"error_code":"0","user_info":{"x":1})"), ""},
        ReplyCase{"TextAfterTheObject", bodyFault(signPath, R"({"error_code":"0"}x)"), ""},
        // Whatever an error page says, the service did not sign.
        ReplyCase{"ServerError", R"({"path": "/c/c/forum/sign", "action": "status", "code": 500,
                                     "body": "{\"error_code\":\"110001\"}"})",
                  ""},
        ReplyCase{"BadGatewayWithSuccessCode", R"({"path": "/c/c/forum/sign", "action": "status", "code": 502,
                                     "body": "{\"error_code\":\"0\"}"})",
                  ""},
        // The service's own reply, whose transfer stops midway.
        ReplyCase{"CutShort", R"({"path": "/c/c/forum/sign", "action": "cut", "keep": 60})", ""},
        ReplyCase{"BrokenChunks", R"({"path": "/c/c/forum/sign", "action": "cut_chunked", "keep": 60})", ""},
        // The service's own reply padded to 60 MB: whole JSON, far past what a sign reply is.
        ReplyCase{"Huge", actionFault(signPath, "huge"), ""}),
    ForumCaseName{});

struct TbsCase {
    const char* name;
    std::string reply;
    std::string expected;
    friend void PrintTo(const TbsCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class TbsReplies : public SignRequest, public ::testing::WithParamInterface<TbsCase> { };

TEST_P(TbsReplies, TheTokenIsCutBetweenItsMarkers)
{
    // The scenario needs no account, because the fault supplies the whole token reply.
    start(R"({"faults": [)" + bodyFault("/dc/common/tbs", GetParam().reply) + "]}");
    EXPECT_EQ(fetchTbs(endpoints, "BDUSS=TOKA"), GetParam().expected);
}

// The token counts only when is_login follows it: {"tbs":"abc123","is_login":1} gives "abc123",
// while the same token at the end of the object gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Replies, TbsReplies,
    ::testing::Values(TbsCase{"Normal", R"({"tbs":"abc123","is_login":1})", "abc123"},
                      TbsCase{"LetterCaseIgnored", R"({"TBS":"abc123","IS_LOGIN":1})", "abc123"},
                      TbsCase{"TokenNotFirst", R"({"is_login":1,"tbs":"abc123"})", ""},
                      TbsCase{"NoRightMarker", R"({"tbs":"abc123"})", ""},
                      TbsCase{"TimeoutText", fetchTimeoutMessage, ""}, TbsCase{"Empty", "", ""}),
    ForumCaseName{});

class TbsFaults : public SignRequest, public ::testing::WithParamInterface<ReplyCase> { };

TEST_P(TbsFaults, OnlyAWholeReplyWithStatus200GivesAToken)
{
    // The account does have a token, so an empty result below comes from the fault and not from a
    // missing tbs.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "tbs": ")" + aliceTbs + R"("}], "faults": [)"
          + GetParam().scenarioFault + "]}");
    EXPECT_EQ(fetchTbs(endpoints, "BDUSS=TOKA"), GetParam().expected);
}

// The 502 body would yield "abc123" if the text alone were judged; the status has to rule it out.
INSTANTIATE_TEST_SUITE_P(
    Replies, TbsFaults,
    ::testing::Values(
        ReplyCase{"Whole", "", aliceTbs},
        ReplyCase{"BadGateway", R"({"path": "/dc/common/tbs", "action": "status", "code": 502,
                                    "body": "{\"tbs\":\"abc123\",\"is_login\":1}"})",
                  ""},
        ReplyCase{"CutShort", R"({"path": "/dc/common/tbs", "action": "cut", "keep": 40})", ""},
        ReplyCase{"Huge", R"({"path": "/dc/common/tbs", "action": "huge"})", ""},
        ReplyCase{"HugeWithoutLength", R"({"path": "/dc/common/tbs", "action": "huge", "length": 0})", ""}),
    ForumCaseName{});

TEST_F(SignRequest, TheTokenOfAKnownAccountComesFromTheService)
{
    start();
    EXPECT_EQ(fetchTbs(endpoints, "BDUSS=TOKA;"), aliceTbs);
    const auto requests = service->requestsTo("/dc/common/tbs");
    // One call makes one request, and the check guards the index below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Cookie"), "BDUSS=TOKA;");
}

} // namespace
} // namespace dovrane::test
