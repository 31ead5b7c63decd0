// What a finished run tells the channels, through real receivers: the run's
// report by each channel's setting, a dead session once and again after a
// week, alive again, the daily digest once per day.

#include "notify/run_notices.h"
#include "notify_texts/notice_texts.h"
#include "receivers.h"
#include "support/temp_dir.h"
#include "text/clock.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

namespace dovrane {
namespace {

using test::JsonValue;

constexpr std::int64_t hourMillis = 3600 * 1000;
constexpr std::int64_t dayMillis = 24 * hourMillis;
// 2026-12-16 12:00 China time.
constexpr std::int64_t noon = 1797393600000;

NotifyAccountReport account(const std::string& name, NotifyShortfall shortfall = NotifyShortfall::none,
                            int failed = 0)
{
    NotifyAccountReport report;
    report.userName = name;
    report.shortfall = shortfall;
    report.signedNow = shortfall == NotifyShortfall::none ? 5 : 0;
    report.failed = failed;
    for (int i = 0; i < failed; ++i)
        report.failedForums.push_back({"失败吧" + std::to_string(i), i == 0 ? "" : "340011"});
    return report;
}

class RunNotices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(receivers.started()); }

    void setChannels(const std::vector<std::pair<std::string, NotifyWhen>>& channels)
    {
        std::vector<StoredChannel> stored;
        for (const auto& [path, when] : channels)
            stored.push_back({"json://127.0.0.1:" + std::to_string(receivers.httpPort()) + path, when});
        ASSERT_EQ(saveChannels(setup(0).file, stored, LockedRecords::none), ChannelFileStatus::ok);
    }
    NotifySetup setup(std::int64_t now) const
    {
        NotifySetup s;
        s.file = {dir.path(), dir.path() / "secret.key", nullptr};
        s.dataDir = dir.path();
        s.options.endpoints = notifyEndpointsAt(receivers.httpBase());
        s.options.bound = std::chrono::milliseconds(3000);
        s.nowMillis = now;
        return s;
    }
    // Runs the end-of-run notices and gives what arrived.
    std::vector<JsonValue> runEnds(const NotifyRunReport& report, std::int64_t now, NotifyOutcome* outcome = nullptr)
    {
        receivers.clear();
        NotifyOutcome result = notifyAfterRun(report, setup(now), noticeTexts());
        if (outcome)
            *outcome = result;
        return receivers.received();
    }
    static std::vector<std::string> titles(const std::vector<JsonValue>& got)
    {
        std::vector<std::string> out;
        for (const JsonValue& entry : got)
            out.push_back(utf8ToGbk(entry.text("title")));
        return out;
    }

    test::Receivers receivers;
    test::TempDir dir;
};

TEST_F(RunNotices, DeadSessionToldOnceAgainAfterAWeekAndAliveAgain)
{
    setChannels({{"/a", NotifyWhen::failures}, {"/b", NotifyWhen::always}});
    NotifyRunReport dead{{account("张三", NotifyShortfall::expired), account("李四")}};
    NotifyRunReport alive{{account("张三"), account("李四")}};

    // First run: every channel hears of it once; the failures channel hears
    // nothing more (the dead session is the only shortfall), the always
    // channel also gets the run's counts.
    std::vector<JsonValue> got = runEnds(dead, noon);
    ASSERT_EQ(got.size(), 3u);
    std::map<std::string, std::vector<std::string>> byPath;
    for (const JsonValue& entry : got)
        byPath[entry.text("path")].push_back(utf8ToGbk(entry.text("title")));
    EXPECT_EQ(byPath["/a"], std::vector<std::string>{"Dovrane：账号登录已失效"});
    EXPECT_EQ(byPath["/b"], (std::vector<std::string>{"Dovrane：账号登录已失效", "Dovrane：签到完成"}));
    const std::string body = utf8ToGbk(got[0].text("message"));
    EXPECT_NE(body.find("张三"), std::string::npos);
    EXPECT_NE(body.find("dovrane accounts add 张三"), std::string::npos);
    EXPECT_EQ(body.find("一周前"), std::string::npos);

    setChannels({{"/a", NotifyWhen::failures}});
    EXPECT_TRUE(runEnds(dead, noon + hourMillis).empty());
    EXPECT_TRUE(runEnds(dead, noon + 7 * dayMillis - 60000).empty());

    got = runEnds(dead, noon + 7 * dayMillis + 60000);
    ASSERT_EQ(titles(got), std::vector<std::string>{"Dovrane：账号登录已失效"});
    EXPECT_NE(utf8ToGbk(got[0].text("message")).find("一周前已提醒过"), std::string::npos);
    EXPECT_TRUE(runEnds(dead, noon + 7 * dayMillis + hourMillis).empty());

    got = runEnds(alive, noon + 8 * dayMillis);
    ASSERT_EQ(titles(got), std::vector<std::string>{"Dovrane：账号已恢复"});
    EXPECT_NE(utf8ToGbk(got[0].text("message")).find("张三"), std::string::npos);
    EXPECT_TRUE(runEnds(alive, noon + 8 * dayMillis + hourMillis).empty());

    // Dead again after it came back: told at once, as a first time.
    got = runEnds(dead, noon + 9 * dayMillis);
    ASSERT_EQ(titles(got), std::vector<std::string>{"Dovrane：账号登录已失效"});
    EXPECT_EQ(utf8ToGbk(got[0].text("message")).find("一周前"), std::string::npos);
}

TEST_F(RunNotices, LockedSecretsAreADeadSessionOfTheirOwn)
{
    setChannels({{"/a", NotifyWhen::failures}});
    std::vector<JsonValue> got = runEnds({{account("张三", NotifyShortfall::locked)}}, noon);
    ASSERT_EQ(titles(got), std::vector<std::string>{"Dovrane：账号已锁定"});
    EXPECT_NE(utf8ToGbk(got[0].text("message")).find("dovrane key import"), std::string::npos);
    // The same account expiring later is news.
    got = runEnds({{account("张三", NotifyShortfall::expired)}}, noon + hourMillis);
    EXPECT_EQ(titles(got), std::vector<std::string>{"Dovrane：账号登录已失效"});
}

TEST_F(RunNotices, NoChannelTookTheNewsSoTheNextRunTellsIt)
{
    setChannels({{"/status/500", NotifyWhen::failures}});
    NotifyOutcome outcome;
    runEnds({{account("张三", NotifyShortfall::expired)}}, noon, &outcome);
    ASSERT_EQ(outcome.channels.size(), 1u);
    EXPECT_FALSE(outcome.channels[0].result.ok());
    EXPECT_TRUE(outcome.deadSessionsTold.empty());

    setChannels({{"/a", NotifyWhen::failures}});
    EXPECT_EQ(titles(runEnds({{account("张三", NotifyShortfall::expired)}}, noon + hourMillis)),
              std::vector<std::string>{"Dovrane：账号登录已失效"});
}

TEST_F(RunNotices, RunReportByEachChannelsSetting)
{
    setChannels({{"/failures", NotifyWhen::failures}, {"/always", NotifyWhen::always}});
    const NotifyRunReport failing{{account("张三", NotifyShortfall::none, 12), account("李四")}};
    std::vector<JsonValue> got = runEnds(failing, noon);
    ASSERT_EQ(got.size(), 2u);
    for (const JsonValue& entry : got) {
        EXPECT_EQ(utf8ToGbk(entry.text("title")), "Dovrane：签到未完成");
        const std::string body = utf8ToGbk(entry.text("message"));
        EXPECT_NE(body.find("账号 张三：签到 5 个，已签 0 个，失败 12 个"), std::string::npos) << body;
        EXPECT_NE(body.find("失败吧0吧（没有回复）"), std::string::npos) << body;
        EXPECT_NE(body.find("失败吧1吧（签到太快，被要求放慢）"), std::string::npos) << body;
        EXPECT_NE(body.find("等 12 个"), std::string::npos) << body;
        EXPECT_EQ(body.find("失败吧11"), std::string::npos) << body;
        EXPECT_NE(body.find("dovrane sign --remaining"), std::string::npos) << body;
    }

    got = runEnds({{account("张三"), account("李四")}}, noon + hourMillis);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text("path"), "/always");
    EXPECT_EQ(utf8ToGbk(got[0].text("title")), "Dovrane：签到完成");

    for (const NotifyRunReport& incomplete :
         {NotifyRunReport{{account("张三", NotifyShortfall::notListed)}},
          NotifyRunReport{{account("张三", NotifyShortfall::noNetwork)}, true}}) {
        got = runEnds(incomplete, noon + 2 * hourMillis);
        EXPECT_EQ(got.size(), 2u);
    }
}

TEST_F(RunNotices, DailyDigestOncePerServiceDayFromTheHistory)
{
    {
        SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
        ASSERT_TRUE(opened.history);
        // Three days of 张三 signing everything; on the last 李四 fails one.
        for (int d = 3; d >= 1; --d) {
            std::int64_t run = 0;
            const std::int64_t at = noon - d * dayMillis;
            ASSERT_FALSE(opened.history->beginRun("timer", at, 3, run));
            std::vector<HistoryAttempt> attempts = {
                {at, "张三", "一吧", "0", AttemptKind::first, false, true, 10},
                {at, "张三", "二吧", "0", AttemptKind::first, false, true, 10},
                {at, "李四", "三吧", d == 1 ? "340011" : "0", AttemptKind::first, false, d != 1, 10},
            };
            ASSERT_FALSE(opened.history->append(run, attempts));
        }
    }
    setChannels({{"/daily", NotifyWhen::daily}});
    const NotifyRunReport fine{{account("张三"), account("李四")}};
    std::vector<JsonValue> got = runEnds(fine, noon);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(utf8ToGbk(got[0].text("title")), "Dovrane：每日签到汇总 " + formatServiceDay(serviceDayOfMillis(noon) - 1));
    const std::string body = utf8ToGbk(got[0].text("message"));
    EXPECT_NE(body.find("账号 张三：签到 2 个，失败 0 个，跳过 0 个，连续 3 天全部签到成功"), std::string::npos) << body;
    EXPECT_NE(body.find("账号 李四：签到 0 个，失败 1 个，跳过 0 个，连续 0 天全部签到成功"), std::string::npos) << body;

    EXPECT_TRUE(runEnds(fine, noon + hourMillis).empty());
    // A daily channel hears nothing of a failing run but the digest.
    EXPECT_TRUE(runEnds({{account("张三", NotifyShortfall::none, 2)}}, noon + 2 * hourMillis).empty());
}

} // namespace
} // namespace dovrane
