// checkSession against the fake forum service: valid, expired, unreachable, locked.

#include "forum/session_check.h"
#include "forum/forum_test_support.h"
#include "text/encoding.h"
#include "http/fetch_page.h"

#include <gtest/gtest.h>

namespace dovrane::test {
namespace {

const std::string sessionQuery = "/?frompc=1&&device=mobile&bd_page_type=0&pu=&init=middle";

// User names that do not occur in the service's page without a user.
const std::string sessionScenario = R"({"accounts": [
    {"user": "alice", "bduss": "TOKA"},
    {"user": "bobby", "bduss": "TOKB", "session_valid": false},
    {"user": "李毅", "bduss": "TOKL"}]})";

struct SessionCase {
    const char* name;
    std::string fault; // for the session page, or empty
    std::string userName;
    std::string bduss;
    SessionStatus expected;
    friend void PrintTo(const SessionCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class SessionCheck : public ::testing::TestWithParam<SessionCase> { };

TEST_P(SessionCheck, Outcome)
{
    const SessionCase& param = GetParam();
    FakeForumService* service =
        forumService(param.fault.empty() ? sessionScenario
                                         : sessionScenario.substr(0, sessionScenario.size() - 1)
                             + R"(, "faults": [)" + param.fault + "]}");
    ASSERT_NE(service, nullptr);
    const AccountEntry account{param.userName, "unused password", param.bduss};
    EXPECT_STREQ(sessionStatusName(checkSession(service->endpoints(), account)),
                 sessionStatusName(param.expected));

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, sessionQuery);
    EXPECT_EQ(requests[0].header("Cookie"), param.bduss);
    EXPECT_EQ(requests[0].body, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCheck,
    ::testing::Values(
        SessionCase{"Valid", "", "alice", "BDUSS=TOKA", SessionStatus::valid},
        // The UTF-8 page is read as GBK before it is searched.
        SessionCase{"ValidGbkName", "", "李毅", "BDUSS=TOKL", SessionStatus::valid},
        SessionCase{"NameInsideOtherText", "", "lic", "BDUSS=TOKA", SessionStatus::valid},
        SessionCase{"SessionEnded", "", "bobby", "BDUSS=TOKB", SessionStatus::expired},
        SessionCase{"UnknownToken", "", "alice", "BDUSS=NOBODY", SessionStatus::expired},
        SessionCase{"OtherLetterCase", "", "Alice", "BDUSS=TOKA", SessionStatus::expired},
        SessionCase{"EmptyBody", actionFault("/", "empty"), "alice", "BDUSS=TOKA",
                    SessionStatus::unreachable},
        SessionCase{"Dropped", actionFault("/", "drop"), "alice", "BDUSS=TOKA", SessionStatus::unreachable},
        SessionCase{"Garbage", actionFault("/", "garbage"), "alice", "BDUSS=TOKA",
                    SessionStatus::unreachable},
        // A page whose transfer stops midway is no page, whatever part of it came.
        SessionCase{"CutShort", R"({"path": "/", "action": "cut", "body": "<div>alice</div><p>more</p>", "keep": 16})",
                    "alice", "BDUSS=TOKA", SessionStatus::unreachable},
        // A page that merely holds the name counts, whatever its status.
        SessionCase{"ErrorPageWithName", R"({"path": "/", "action": "status", "code": 500, "body": "alice"})",
                    "alice", "BDUSS=TOKA", SessionStatus::valid}),
    ForumCaseName{});

TEST(SessionCheckLocked, ALockedAccountIsNotAskedAbout)
{
    FakeForumService* service = forumService(sessionScenario);
    ASSERT_NE(service, nullptr);
    // Its secrets could not be opened: it holds no token, and an empty cookie
    // would only come back as an expired session.
    AccountEntry account{"alice", "", "", true};
    EXPECT_STREQ(sessionStatusName(checkSession(service->endpoints(), account)), "locked");
    EXPECT_TRUE(service->requests().empty());
}

} // namespace
} // namespace dovrane::test
