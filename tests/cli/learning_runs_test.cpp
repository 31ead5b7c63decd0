// Runs that learn from the service's answers, through the real program:
// each class of sign code in a run, forums set aside across service days,
// and the pace a second process keeps on the same data directory.

#include "cli_fixture.h"

#include "support/mini_json.h"
#include "support/service_day.h"
#include "text/clock.h"
#include "text/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Noon, China time, of the day `offset` days after 1 June 2024, as DOVRANE_TEST_NOW takes it.
std::string noonOfDay(int offset)
{
    using namespace std::chrono;
    const auto moment = sys_days{std::chrono::year{2024} / June / 1} + days(offset) + hours(12 - 8);
    return std::to_string(toUnixMillis(moment));
}

std::string dayText(int offset)
{
    using namespace std::chrono;
    return formatServiceDay(serviceDayOf(sys_days{std::chrono::year{2024} / June / 1} + days(offset) + hours(4)));
}

class LearningRuns : public CliTest {
protected:
    // Sign requests for one forum (UTF-8 name) since the last clearRequests().
    int signRequestsFor(const std::string& forum) const
    {
        int count = 0;
        for (const auto& request : service->requestsTo("/c/c/forum/sign"))
            count += gbkToUtf8(urlDecodeUtf8(request.formField("kw").value_or(""))) == forum ? 1 : 0;
        return count;
    }
    int signRequests() const { return static_cast<int>(service->requestsTo("/c/c/forum/sign").size()); }
};

// One account, four forums signed in order by one worker; the second
// answers with the code of the case.
struct CodeCase {
    const char* name;
    const char* rule; // the sign_errors rule for "target"
    int status; // dovrane sign's exit status
    int requests; // sign requests in all
    int targetRequests;
    std::vector<std::string> said; // in the summary
    std::vector<std::string> notSaid;
    friend void PrintTo(const CodeCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class SignCodeClasses : public LearningRuns, public ::testing::WithParamInterface<CodeCase> { };

TEST_P(SignCodeClasses, EachClassOfAnswerHasItsBehaviourInTheRun)
{
    const CodeCase& c = GetParam();
    startService(std::string(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice",
                                 "forums": ["F1", "target", "F3", "F4"]}], "sign_errors": [)")
                 + c.rule + "]}");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(true, 1);
    const auto result = run({"sign"});
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(signRequests(), c.requests) << result.out;
    EXPECT_EQ(signRequestsFor("target"), c.targetRequests) << result.out;
    for (const std::string& text : c.said)
        EXPECT_THAT(result.out, HasSubstr(text));
    for (const std::string& text : c.notSaid)
        EXPECT_THAT(result.out, Not(HasSubstr(text)));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SignCodeClasses,
    ::testing::Values(
        // Signed: one request each, nothing to retry.
        CodeCase{"signed", R"({"forum": "none", "code": "110001"})", 0, 4, 1, {"签到完毕！"}, {"本次签到失败的贴吧有"}},
        // Slow down: the same forum again after the pause, and it goes through.
        CodeCase{"slowDown", R"({"forum": "target", "code": "340011", "count": 1})", 0, 5, 2, {}, {"[target]"}},
        // Forum-final: failed, and not signed again in the re-sign pass.
        CodeCase{"forumFinal", R"({"forum": "target", "code": "340006"})", 1, 4, 1,
                 {"本次签到失败的贴吧有：\n[target],", "其中本账号暂时无法签到、未补签的有：\n[target],"},
                 {"其中补签失败的有：\n[target]"}},
        // Account-final: no more requests for the account, one line says why.
        CodeCase{"accountFinal", R"({"forum": "target", "code": "1990055"})", 1, 2, 1,
                 {"[alice] 新签到 1 个，已签过 0 个，跳过 0 个，失败 3 个；无法签到（代码1990055），其余2个贴吧未签到"},
                 {"补签失败的有：\n[target]"}},
        // Busy: tried again after a pause within the run, and it goes through.
        CodeCase{"busy", R"({"forum": "target", "code": "2280007", "count": 1})", 0, 5, 2, {}, {"[target]"}},
        // Anything else: a plain failure, signed again in the re-sign pass.
        CodeCase{"unknown", R"({"forum": "target", "code": "110001"})", 1, 5, 2,
                 {"本次签到失败的贴吧有：\n[target],", "其中补签失败的有：\n[target],"}, {}}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(LearningRuns, AForumFinalOnThreeDaysIsSetAsideTriedEverySeventhDayAndBackWhenSigned)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "closed"]}],
                     "sign_errors": [{"forum": "closed", "code": "340006"}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(true, 1);
    const auto signOn = [&](int day) {
        testNow = noonOfDay(day);
        service->clearRequests();
        service->reset();
        return run({"sign"});
    };
    for (int day = 0; day < 3; ++day) {
        EXPECT_EQ(signOn(day).status, 1);
        EXPECT_EQ(signRequestsFor("closed"), 1) << "day " << day << ": asked once, not again in the re-sign pass";
    }

    // From now on it is set aside: not asked, shown as skipped with its code and since when.
    const auto day3 = signOn(3);
    EXPECT_EQ(day3.status, 0) << day3.out;
    EXPECT_EQ(signRequestsFor("closed"), 0);
    EXPECT_EQ(signRequestsFor("A1"), 1);
    EXPECT_THAT(day3.out, HasSubstr("其中已跳过：\n[closed](已搁置：340006，自" + dayText(2) + "起),"));
    const auto forums = run({"forums"});
    EXPECT_EQ(forums.status, 0) << forums.err;
    EXPECT_THAT(forums.out, HasSubstr("已搁置：340006，自 " + dayText(2) + " 起"));
    const auto history = run({"history"});
    EXPECT_THAT(history.out, HasSubstr("alice  closed：代码 340006，自 " + dayText(2) + " 起，最近一次试签 " + dayText(2)));
    const auto json = run({"history", "--json"});
    const auto parsed = parseJson(json.out.substr(0, json.out.size() - 1));
    ASSERT_TRUE(parsed.has_value()) << json.out;
    ASSERT_EQ(parsed->find("set_aside")->array.size(), 1u);
    EXPECT_EQ(parsed->find("set_aside")->array[0].text("code"), "340006");

    EXPECT_EQ(signOn(8).status, 0);
    EXPECT_EQ(signRequestsFor("closed"), 0);
    // The seventh day after it was set aside: tried once, still closed.
    EXPECT_EQ(signOn(9).status, 1);
    EXPECT_EQ(signRequestsFor("closed"), 1);
    EXPECT_EQ(signOn(10).status, 0);
    EXPECT_EQ(signRequestsFor("closed"), 0);
    EXPECT_THAT(run({"history"}).out, HasSubstr("最近一次试签 " + dayText(9)));

    // Open again: the next try signs it, and it is back at once.
    ASSERT_TRUE(service->setScenario(
        R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "closed"]}]})"));
    EXPECT_EQ(signOn(16).status, 0);
    EXPECT_EQ(signRequestsFor("closed"), 1);
    EXPECT_EQ(signOn(17).status, 0);
    EXPECT_EQ(signRequestsFor("closed"), 1);
    EXPECT_THAT(run({"forums"}).out, Not(HasSubstr("已搁置")));
}

TEST_F(LearningRuns, ASecondProcessKeepsToThePaceTheFirstLearntAndMeetsNoRefusal)
{
    std::string accounts;
    for (const std::string user : {"a", "b", "c"}) {
        std::string forums;
        for (int i = 1; i <= 60; ++i)
            forums += (i > 1 ? ", \"" : "\"") + user + std::to_string(i) + "\"";
        accounts += std::string(accounts.empty() ? "" : ", ") + R"({"user": ")" + user + R"(", "bduss": "tok)"
            + user + R"(", "forums": [)" + forums + "]}";
    }
    startService(R"({"sign_rate": {"per_second": 5, "burst": 20}, "accounts": [)" + accounts + "]}");
    storeAccounts({{"a", "toka"}, {"b", "tokb"}, {"c", "tokc"}});
    writeSettings(true, 8);

    const auto first = run({"sign"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(service->signedForums().size(), 180u);
    int refusedFirst = 0;
    for (const auto& [user, pace] : service->pace())
        refusedFirst += pace.refused;
    EXPECT_GT(refusedFirst, 0) << "the first run finds the limit as it always did";

    // The next day, a new process on the same data directory.
    ASSERT_TRUE(startNewServiceDay(*service));
    const auto second = run({"sign"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(service->signedForums().size(), 180u);
    for (const auto& [user, pace] : service->pace())
        EXPECT_EQ(pace.refused, 0) << user;
}

} // namespace
} // namespace dovrane::test
