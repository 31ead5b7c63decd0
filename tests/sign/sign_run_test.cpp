// The one-click sign run, from the command to the empty state afterwards,
// against the fake forum service.

#include "sign/sign_run.h"
#include "present/run_texts.h"
#include "present/window_presenter.h"

#include "program/run_lock.h"
#include "store/do_not_sign_list.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace dovrane {
namespace {

using test::FakeForumService;
using test::RecordingWindow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two accounts: alice follows A1, A2 and Common; bob follows B1 and Common.
const char* const twoAccountScenario = R"({
  "accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokenAlice", "forums": ["A1", "A2", "Common"]},
    {"user": "bob", "password": "pb", "bduss": "tokenBob", "forums": ["B1", "Common"]}
  ]
})";

std::string bdussOf(const std::string& token)
{
    return "BDUSS=" + token;
}

// Holds the run's summary box open until the test lets it close, so that the
// run's state can be inspected just before it is emptied. The box stays open
// on a worker thread, which shares the gate's state; leaving the test closes it.
class SummaryGate {
public:
    ~SummaryGate() { release(); }

    void install(RecordingWindow& window)
    {
        window.setMessageAnswerer([shared = shared_](const RecordingWindow::Message& message) {
            if (message.caption != "任务完成")
                return;
            std::unique_lock lock(shared->mutex);
            shared->shown = true;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return shared->released; });
        });
    }
    bool waitShown(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, limit, [this] { return shared_->shown; });
    }
    void release()
    {
        std::lock_guard lock(shared_->mutex);
        shared_->released = true;
        shared_->changed.notify_all();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool shown = false;
        bool released = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

int summaryCount(const RecordingWindow& window)
{
    int count = 0;
    for (const auto& message : window.messages())
        count += message.caption == "任务完成" ? 1 : 0;
    return count;
}

class SignRunTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (context_)
            waitIdle();
    }

    void startService(const std::string& scenario)
    {
        service_ = std::make_unique<FakeForumService>(scenario);
        ASSERT_TRUE(service_->started());
        context_ = std::make_shared<AppContext>();
        window_ = std::make_shared<RecordingWindow>();
        context_->events = std::make_shared<dovrane::WindowPresenter>(window_);
        context_->endpoints = service_->endpoints();
        context_->dataDir = dir_.path();
        context_->state.settings.threadCount = 3;
        context_->state.settings.localForumFile = "Sign_Tieba.txt";
    }

    void addAccount(const std::string& user, const std::string& token)
    {
        context_->state.accounts.push_back({user, "secret", bdussOf(token)});
    }

    void writeLocalList(const std::string& bytes) { dir_.write("Sign_Tieba.txt", bytes); }

    bool waitIdle(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        return test::waitUntil([&] { return !runner_.busy(); }, limit);
    }

    // Signed forum names per sign request sent, decoded from the kw field.
    std::vector<std::string> signRequestForums() const
    {
        std::vector<std::string> forums;
        for (const auto& request : service_->requestsTo("/c/c/forum/sign"))
            forums.push_back(request.formField("kw").value_or(""));
        return forums;
    }

    test::TempDir dir_;
    std::unique_ptr<FakeForumService> service_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<RecordingWindow> window_;
    // Last: its threads are joined before anything they use goes.
    SignRunner runner_;
};

std::vector<std::string> taskNames(const std::vector<SignTask>& tasks)
{
    std::vector<std::string> names;
    for (const auto& task : tasks)
        names.push_back(task.userName + "/" + task.forumName);
    return names;
}

TEST_F(SignRunTest, WithoutAccountsBeepsAndAsksForALogin)
{
    startService(twoAccountScenario);
    runOneClickSign(context_, runner_);

    EXPECT_EQ(window_->beeps(), 1);
    ASSERT_EQ(window_->messages().size(), 1u);
    EXPECT_EQ(window_->messages()[0].text, "请先登录账号！");
    EXPECT_EQ(window_->messages()[0].caption, "信息：");
    EXPECT_THAT(service_->requests(), IsEmpty());
    EXPECT_FALSE(runner_.busy());
    EXPECT_THAT(window_->slides(), IsEmpty());
}

TEST_F(SignRunTest, ListsLocalThenLikedForumsPerAccountAndSignsEachOnce)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    writeLocalList("L1\r\n\r\nL2");
    SummaryGate gate;
    gate.install(*window_);

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());

    const SignRunSnapshot state = runner_.counts();
    EXPECT_THAT(taskNames(state.signTasks),
                ElementsAre("alice/L1", "alice/", "alice/L2", "alice/A1", "alice/A2", "alice/Common",
                            "bob/L1", "bob/", "bob/L2", "bob/B1", "bob/Common"));
    EXPECT_EQ(state.signTasks[0].bduss, "BDUSS=tokenAlice");
    EXPECT_EQ(state.signTasks[6].bduss, "BDUSS=tokenBob");
    EXPECT_EQ(state.taskTotal, 11);
    EXPECT_EQ(state.runThreadCount, 3);
    EXPECT_EQ(state.finishedWorkers, 3);
    // The fake knows no forums L1, L2 or the empty name: it still signs them.
    EXPECT_EQ(state.successCount, 11);
    EXPECT_EQ(state.failureCount, 0);
    EXPECT_EQ(window_->progressMaximum(), 11);
    EXPECT_EQ(window_->recordedProgressPosition(), 11);
    EXPECT_EQ(window_->label(2), "成功签到：11个");
    EXPECT_EQ(window_->label(3), "失败签到：0个");
    EXPECT_EQ(window_->statusPart(0), "Qelvora");
    gate.release();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 11u);
    EXPECT_EQ(service_->requestsTo("/dc/common/tbs").size(), 2u) << "one tbs per account";
    EXPECT_EQ(summaryCount(*window_), 1);
    EXPECT_THAT(window_->slides(),
                ElementsAre(SlideDirection::showProgressPanel, SlideDirection::hideProgressPanel));
}

TEST_F(SignRunTest, ALockedAccountGetsNoTasks)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    context_->state.accounts.push_back({"bob", "", "", true});
    writeLocalList("L1\n");
    SummaryGate gate;
    gate.install(*window_);

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    EXPECT_THAT(taskNames(runner_.counts().signTasks),
                ElementsAre("alice/L1", "alice/A1", "alice/A2", "alice/Common"));
    gate.release();
    ASSERT_TRUE(waitIdle());
    // Only alice's pages were listed: the locked account has no token to send.
    for (const auto& request : service_->requestsTo("/f/like/mylike"))
        EXPECT_EQ(request.header("Cookie"), "BDUSS=tokenAlice");
}

TEST_F(SignRunTest, StatusTextsFollowTheRun)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());

    std::vector<std::string> status;
    for (const auto& event : window_->events())
        if (event.rfind("status0:", 0) == 0)
            status.push_back(event.substr(8));
    // The workers may finish before or after the command's last status text.
    ASSERT_GE(status.size(), 5u);
    EXPECT_EQ(status[0], "正在获取贴吧...");
    EXPECT_EQ(status[1], "获取贴吧完毕...");
    EXPECT_NE(std::find(status.begin(), status.end(), "正在签到中..."), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "签到完成"), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "Qelvora"), status.end());
}

TEST_F(SignRunTest, SkipListForumsAreCountedAsSignedWithoutARequest)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    // A name differing only in letter case or spaces is not a match.
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"Common", "a1", " A2"}));
    SummaryGate gate;
    gate.install(*window_);

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    EXPECT_EQ(runner_.counts().successCount, 5);
    EXPECT_THAT(runner_.counts().skippedForums, ElementsAre("Common", "Common"));
    const auto messages = window_->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "签到完毕！\r\n\r\n\r\n\r\n\r\n其中已跳过：\r\n[Common],[Common],"
              "\r\n\r\n各账号签到情况：\r\n[alice] 新签到 2 个，已签过 0 个，跳过 1 个，失败 0 个\r\n"
              "[bob] 新签到 1 个，已签过 0 个，跳过 1 个，失败 0 个");
    EXPECT_EQ(messages.back().icon, MessageIcon::information);
    gate.release();
    ASSERT_TRUE(waitIdle());

    const auto forums = signRequestForums();
    EXPECT_EQ(forums.size(), 3u);
    EXPECT_EQ(std::count(forums.begin(), forums.end(), "%43%6F%6D%6D%6F%6E"), 0);
}

TEST_F(SignRunTest, FailuresAreListedAndResignedWhenAsked)
{
    startService(R"({
      "accounts": [
        {"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3"]}
      ],
      "sign_errors": [
        {"forum": "A2", "code": "340006"},
        {"forum": "A3", "code": "160003", "count": 1}
      ]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    // One worker, so that the failures are met in task order.
    context_->state.settings.threadCount = 1;
    SummaryGate gate;
    gate.install(*window_);

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    const SignRunSnapshot state = runner_.counts();
    EXPECT_EQ(state.successCount, 1);
    EXPECT_EQ(state.failureCount, 2);
    EXPECT_THAT(taskNames(state.failedTasks), ElementsAre("alice/A2", "alice/A3"));
    // The re-sign of A3 succeeds, A2 fails again; counts and labels stay.
    EXPECT_EQ(
        window_->messages().back().text,
        "签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n[A2],[A3],\r\n\r\n其中补签失败的有：\r\n[A2],\r\n\r\n"
        "\r\n\r\n各账号签到情况：\r\n[alice] 新签到 2 个，已签过 0 个，跳过 0 个，失败 1 个");
    EXPECT_EQ(window_->label(3), "失败签到：2个");
    gate.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 5u);
}

TEST_F(SignRunTest, EachResignIsReportedWithThePositionOfTheFailureItRetries)
{
    startService(R"({
      "accounts": [
        {"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3", "A4", "A5"]}
      ],
      "sign_errors": [
        {"forum": "A2", "code": "340006"},
        {"forum": "A4", "code": "160003", "count": 1},
        {"forum": "A5", "code": "340006"}
      ]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    // Reported under the run's lock; read once the run is over.
    auto outcomes = std::make_shared<std::vector<SignOutcome>>();
    context_->signOutcomes = [outcomes](const SignOutcome& outcome) { outcomes->push_back(outcome); };

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());
    std::vector<std::string> firsts;
    std::vector<std::string> resigns;
    for (const SignOutcome& outcome : *outcomes) {
        const std::string row =
            std::to_string(outcome.position) + ":" + outcome.forumName + ":" + outcome.code;
        (outcome.resign ? resigns : firsts).push_back(row);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(resigns.begin(), resigns.end());
    EXPECT_THAT(firsts, ElementsAre("1:A1:0", "2:A2:340006", "3:A3:0", "4:A4:160003", "5:A5:340006"));
    EXPECT_THAT(resigns, ElementsAre("2:A2:340006", "4:A4:0", "5:A5:340006"));
}

TEST_F(SignRunTest, FailuresWithoutRetryShowNoResignHeader)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2"]}],
      "sign_errors": [{"forum": "A1", "code": "2280015"}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = false;
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(window_->messages().back().text,
              "签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n[A1],\r\n\r\n\r\n\r\n"
              "\r\n\r\n各账号签到情况：\r\n[alice] 新签到 1 个，已签过 0 个，跳过 0 个，失败 1 个");
    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 2u);
}

TEST_F(SignRunTest, ResignThatAllSucceedsShowsTheEmptyResignHeader)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}],
      "sign_errors": [{"forum": "A1", "code": "160003", "count": 1}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window_->messages().back().text,
              "签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n[A1],\r\n\r\n其中补签失败的有：\r\n\r\n\r\n"
              "\r\n\r\n各账号签到情况：\r\n[alice] 新签到 1 个，已签过 0 个，跳过 0 个，失败 0 个");
}

// The summary is told after the run has let go of the data directory and
// written its log: a box left open (overnight, say) keeps no other run out.
TEST_F(SignRunTest, TheDataDirectoryIsFreeWhileTheSummaryIsOpen)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    SummaryGate gate;
    gate.install(*window_);
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    ASSERT_TRUE(gate.waitShown());
    RunLock other;
    EXPECT_EQ(other.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);
    other.release();
    {
        std::lock_guard guard(context_->state.signLogLock);
        EXPECT_EQ(context_->state.signLog.size(), 4u) << "the log entry is written before the summary is shown";
    }
    gate.release();
}

// Re-signing is said only when it happens.
TEST_F(SignRunTest, TheResignIsToldOnlyWhenItRuns)
{
    for (const bool retry : {false, true}) {
        startService(R"({
          "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2"]}],
          "sign_errors": [{"forum": "A1", "code": "2280015"}]
        })");
        addAccount("alice", "tokenAlice");
        context_->state.settings.retryFailed = retry;
        ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
        ASSERT_TRUE(waitIdle());
        const auto events = window_->events();
        const bool told = std::find(events.begin(), events.end(), "status0:正在补签...") != events.end();
        EXPECT_EQ(told, retry) << (retry ? "retry on" : "retry off");
        runner_.wait();
    }
}

// An account whose session has expired is still named when the run ends:
// the summary says why, and the log does not call the run a success.
TEST_F(SignRunTest, AnExpiredAccountIsNamedAndTheRunIsNotComplete)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
                   {"user": "bob", "bduss": "tokenBob", "forums": ["B1"], "session_valid": false}]
    })");
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    OneClickOptions options;
    options.sessions = std::vector<SessionReport>{{"alice", SessionStatus::valid}, {"bob", SessionStatus::expired}};
    ASSERT_EQ(runOneClickSign(context_, runner_, options), OneClickStart::started);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(summaryCount(*window_), 1);
    const std::string summary = window_->messages().back().text;
    EXPECT_NE(summary.find("[bob] "), std::string::npos) << summary;
    EXPECT_NE(summary.find("登录已失效"), std::string::npos) << summary;
    std::lock_guard guard(context_->state.signLogLock);
    ASSERT_EQ(context_->state.signLog.size(), 4u);
    EXPECT_NE(context_->state.signLog[2].find("签到未全部完成：1个账号登录已失效"), std::string::npos)
        << context_->state.signLog[2];
}

TEST_F(SignRunTest, AlreadySignedCountsAsSignedAndASecondRunWorks)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(summaryCount(*window_), 1);

    SummaryGate gate;
    gate.install(*window_);
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    // Every forum answers 160002 the second time.
    EXPECT_EQ(runner_.counts().successCount, 3);
    EXPECT_EQ(runner_.counts().failureCount, 0);
    gate.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(summaryCount(*window_), 2);
    EXPECT_EQ(service_->signedForums().size(), 3u);
    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 6u);
}

TEST_F(SignRunTest, AnEmptyRunEndsAtOnceWithTheEmptySummary)
{
    startService(R"({"accounts": [{"user": "carol", "bduss": "tokenCarol", "forums": []}]})");
    addAccount("carol", "tokenCarol");
    context_->state.settings.threadCount = 5;
    SummaryGate gate;
    gate.install(*window_);
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    EXPECT_EQ(runner_.counts().taskTotal, 0);
    EXPECT_EQ(runner_.counts().runThreadCount, 1);
    gate.release();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(window_->messages().back().text,
              "签到完毕！\r\n\r\n\r\n\r\n\r\n\r\n\r\n各账号签到情况：\r\n[carol] 新签到 0 个，已签过 0 个，跳过 0 个，失败 0 个");
    EXPECT_EQ(window_->progressMaximum(), 0);
    EXPECT_THAT(service_->requestsTo("/c/c/forum/sign"), IsEmpty());
    EXPECT_EQ(service_->requestsTo("/f/like/mylike").size(), 1u);
}

TEST_F(SignRunTest, TheRunGoesWithItsMembersAndTheLogHasFourPieces)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"A1"}));
    runOneClickSign(context_, runner_);
    runner_.wait();

    const SignRunSnapshot run = runner_.counts();
    EXPECT_THAT(run.signTasks, IsEmpty());
    EXPECT_THAT(run.failedTasks, IsEmpty());
    EXPECT_THAT(run.skippedForums, IsEmpty());
    EXPECT_EQ(run.taskTotal, 0);
    EXPECT_EQ(run.successCount, 0);
    EXPECT_EQ(run.failureCount, 0);
    EXPECT_FALSE(runner_.busy());

    const ProgramState& state = context_->state;
    std::lock_guard guard(state.signLogLock);
    ASSERT_EQ(state.signLog.size(), 4u);
    EXPECT_EQ(state.signLog[0], "\r\n");
    EXPECT_EQ(state.signLog[1], "======!!=====\r\n");
    EXPECT_EQ(state.signLog[3], "======!!=====\r\n");
    const std::string& entry = state.signLog[2];
    const std::string ending = "成功完成签到一次\r\n";
    ASSERT_GT(entry.size(), ending.size());
    EXPECT_EQ(entry.substr(entry.size() - ending.size()), ending);
    // "YYYY-MM-DD H时M分S秒"
    EXPECT_EQ(entry[4], '-');
    EXPECT_EQ(entry[7], '-');
    EXPECT_EQ(entry[10], ' ');
}

TEST_F(SignRunTest, TheLastTasksLabelsStayWithOneWorker)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    context_->state.settings.threadCount = 1;
    runOneClickSign(context_, runner_);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window_->label(1), "正在签到：[bob]的Common吧");
    EXPECT_EQ(window_->label(2), "成功签到：5个");
    EXPECT_EQ(window_->label(3), "失败签到：0个");
    EXPECT_EQ(window_->recordedProgressPosition(), 5);
}

TEST_F(SignRunTest, ACommandWhileTheRunIsPreparedOrRunningDoesNothing)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "Common"]}],
      "faults": [{"path": "/f/like/mylike", "action": "delay", "ms": 300, "count": 1}]
    })");
    addAccount("alice", "tokenAlice");
    SummaryGate gate;
    gate.install(*window_);

    // One caller lists (slowly); another asks meanwhile.
    std::future<OneClickStart> first =
        std::async(std::launch::async, [&] { return runOneClickSign(context_, runner_); });
    ASSERT_TRUE(test::waitUntil([&] { return !service_->requestsTo("/f/like/mylike").empty(); },
                                std::chrono::seconds(10)));
    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::alreadyRunning);
    EXPECT_EQ(first.get(), OneClickStart::started);
    ASSERT_TRUE(gate.waitShown());
    EXPECT_EQ(runner_.counts().taskTotal, 3);
    // And one while the run is ending.
    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::alreadyRunning);
    EXPECT_EQ(runner_.counts().signTasks.size(), 3u);
    gate.release();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 3u);
    EXPECT_EQ(summaryCount(*window_), 1);
}

// The run works on the settings and the do-not-sign list it started with:
// a save in the settings window meanwhile reaches the next run only.
TEST_F(SignRunTest, SettingsAndSkipListSavedDuringARunDoNotReachIt)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3", "A4"]}],
      "sign_errors": [{"forum": "A4", "code": "340006"}],
      "faults": [{"path": "/c/c/forum/sign", "action": "delay", "ms": 100}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    context_->state.settings.threadCount = 1;
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"A2"}));
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);

    // Saved while the first task is being signed.
    ASSERT_TRUE(test::waitUntil([&] { return !service_->requestsTo("/c/c/forum/sign").empty(); },
                                std::chrono::seconds(10)));
    SignSettings saved = copySettings(context_->state);
    saved.retryFailed = false;
    saved.threadCount = 9;
    replaceSettings(context_->state, saved);
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"A3"}));
    ASSERT_TRUE(waitIdle());

    // kw is sent escaped, letter by letter.
    EXPECT_THAT(signRequestForums(), ElementsAre("%41%31", "%41%33", "%41%34", "%41%34"))
        << "A2 skipped, A4 re-signed";
    EXPECT_EQ(window_->messages().back().text,
              "签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n[A4],\r\n\r\n其中补签失败的有：\r\n[A4],\r\n\r\n"
              "其中已跳过：\r\n[A2],\r\n\r\n各账号签到情况：\r\n[alice] 新签到 2 个，已签过 0 个，跳过 1 个，失败 1 个");
}

// The run counts for itself and tells the window every position in turn.
TEST_F(SignRunTest, TheRunTellsEveryProgressPositionOnceInOrder)
{
    startService(twoAccountScenario);
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    context_->state.settings.threadCount = 4;
    std::vector<int> positions;
    std::mutex positionsMutex;
    class PositionEvents final : public ProgramEvents {
    public:
        PositionEvents(std::vector<int>& positions, std::mutex& mutex)
            : positions_(positions)
            , mutex_(mutex)
        {
        }
        void runStarted(const RunStart&) override
        {
            std::lock_guard lock(mutex_);
            positions_.push_back(0);
        }
        void taskEnded(const TaskEnd& task) override
        {
            std::lock_guard lock(mutex_);
            positions_.push_back(task.done);
        }

    private:
        std::vector<int>& positions_;
        std::mutex& mutex_;
    };
    context_->events = std::make_shared<PositionEvents>(positions, positionsMutex);
    runOneClickSign(context_, runner_);
    runner_.wait();
    std::lock_guard lock(positionsMutex);
    EXPECT_THAT(positions, ElementsAre(0, 1, 2, 3, 4, 5));
}

// Stopping a run (the window closes, the command line is interrupted) ends
// its requests and threads at once; nothing is summed up or logged, and
// another process may sign again.
TEST_F(SignRunTest, ACancelledRunEndsAtOnceWithoutSummaryOrLog)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3", "A4", "A5", "A6"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "hang"}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.threadCount = 2;
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    ASSERT_TRUE(test::waitUntil([&] { return service_->requestsTo("/c/c/forum/sign").size() == 2; },
                                std::chrono::seconds(10)));
    const auto cancelledAt = std::chrono::steady_clock::now();
    runner_.cancel();
    runner_.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::milliseconds(500));
    EXPECT_EQ(summaryCount(*window_), 0);
    EXPECT_TRUE(context_->state.signLog.empty());
    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 2u) << "no task starts after the cancel";
    RunLock other;
    EXPECT_EQ(other.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);
}

// The re-sign goes as wide as the run: with every first attempt lost and
// the re-sign hanging, all four re-signs are in flight at once (one after
// the other, only the first would ever be asked).
TEST_F(SignRunTest, TheResignRunsOnTheRunsWorkers)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3", "A4"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "drop", "count": 4},
                 {"path": "/c/c/forum/sign", "action": "hang"}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    context_->state.settings.threadCount = 4;
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    EXPECT_TRUE(test::waitUntil([&] { return service_->requestsTo("/c/c/forum/sign").size() == 8; },
                                std::chrono::seconds(20)))
        << service_->requestsTo("/c/c/forum/sign").size() << " sign requests";
    runner_.cancel();
    runner_.wait();
}

// A run has a time limit: what is left when it is reached is given up,
// named as not signed for that reason, and the run is summed up and logged.
TEST_F(SignRunTest, ATimeLimitEndsTheRunAndNamesWhatWasLeft)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "hang"}]
    })");
    addAccount("alice", "tokenAlice");
    context_->state.settings.retryFailed = true;
    context_->state.settings.threadCount = 2;
    OneClickOptions options;
    options.timeLimit = std::chrono::milliseconds(500);
    ASSERT_EQ(runOneClickSign(context_, runner_, options), OneClickStart::started);
    ASSERT_TRUE(waitIdle(std::chrono::seconds(20)));

    ASSERT_EQ(summaryCount(*window_), 1);
    const std::string text = window_->messages().back().text;
    EXPECT_NE(text.find("签到超过时限（1 分钟），已停止，以下贴吧没有签到：\r\n[A1],[A2],[A3],"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[alice] 新签到 0 个，已签过 0 个，跳过 0 个，失败 3 个"), std::string::npos) << text;
    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 2u) << "the two in flight, then nothing more";
    {
        const ProgramState& state = context_->state;
        std::lock_guard guard(state.signLogLock);
        ASSERT_EQ(state.signLog.size(), 4u);
        EXPECT_NE(state.signLog[2].find("签到未全部完成：超过时限，3个贴吧签到失败"), std::string::npos)
            << state.signLog[2];
    }
    RunLock other;
    EXPECT_EQ(other.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);
}

// What the summary and the log say of a run that did not sign everything.
struct OutcomeCase {
    const char* name;
    std::string scenario; // two accounts, alice and bob; empty: no service at all
    bool retryFailed;
    std::string summaryEnding; // the summary's last section
    std::string logOutcome; // the log line after its date and time
};

void PrintTo(const OutcomeCase& outcome, std::ostream* out)
{
    *out << outcome.name;
}

class SignRunOutcomeTest : public SignRunTest, public ::testing::WithParamInterface<OutcomeCase> { };

TEST_P(SignRunOutcomeTest, OnlyACompleteRunIsLoggedAsASuccess)
{
    startService(GetParam().scenario.empty() ? "{}" : GetParam().scenario);
    // Nothing listens where the service was.
    if (GetParam().scenario.empty())
        service_.reset();
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    writeLocalList("L1\r\n");
    context_->state.settings.retryFailed = GetParam().retryFailed;
    // The accounts are listed one after the other.
    context_->state.settings.threadCount = 1;
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(summaryCount(*window_), 1);
    // The Part's sections come before every account's own line.
    const std::string text = window_->messages().back().text;
    const std::string sections = text.substr(0, text.find("\r\n\r\n各账号签到情况："));
    EXPECT_TRUE(sections.ends_with(GetParam().summaryEnding)) << text;
    const ProgramState& state = context_->state;
    std::lock_guard guard(state.signLogLock);
    ASSERT_EQ(state.signLog.size(), 4u);
    EXPECT_TRUE(state.signLog[2].ends_with("秒" + GetParam().logOutcome + "\r\n")) << state.signLog[2];
}

const char* const twoAccountsSigning = R"({"accounts": [
    {"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
    {"user": "bob", "bduss": "tokenBob", "forums": ["B1", "B2"]}]%s})";

std::string withRules(const std::string& rules)
{
    std::string scenario = twoAccountsSigning;
    return scenario.replace(scenario.find("%s"), 2, rules);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SignRunOutcomeTest,
    ::testing::Values(
        OutcomeCase{"all_signed", withRules(""), false, "\r\n\r\n\r\n\r\n", "成功完成签到一次"},
        OutcomeCase{"failure_left", withRules(R"(, "sign_errors": [{"forum": "B2", "code": "340006"}])"), true,
                    "其中补签失败的有：\r\n[B2],\r\n\r\n", "签到未全部完成：1个贴吧签到失败"},
        OutcomeCase{"failure_retried_away",
                    withRules(R"(, "sign_errors": [{"forum": "B2", "code": "160003", "count": 1}])"), true,
                    "其中补签失败的有：\r\n\r\n\r\n", "成功完成签到一次"},
        OutcomeCase{"failures_without_retry",
                    withRules(R"(, "sign_errors": [{"forum": "B2", "code": "160003", "count": 1}])"), false,
                    "[B2],\r\n\r\n\r\n\r\n", "签到未全部完成：1个贴吧签到失败"},
        // alice's first liked-forum page gets no reply: her local forum is
        // signed, the forums she follows are not, and she is named.
        OutcomeCase{"list_not_fetched",
                    withRules(R"(, "faults": [{"path": "/f/like/mylike", "action": "drop", "count": 1}])"), true,
                    "\r\n\r\n未能获取关注的贴吧、本次没有签到这些贴吧的账号：\r\n[alice],",
                    "签到未全部完成：1个账号未能获取贴吧"},
        // Nothing answers: the summary and the log say so instead of naming
        // every account as unlisted.
        OutcomeCase{"no_service", "", true, "其中补签失败的有：\r\n[L1],[L1],\r\n\r\n\r\n\r\n无法连接贴吧服务，本次签到没有完成。",
                    "签到未全部完成：无法连接贴吧服务，2个贴吧签到失败"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) { return std::string(param.param.name); });

struct WorkerCase {
    int threadCount;
    int expectedWorkers;
};

class SignRunWorkersTest : public SignRunTest, public ::testing::WithParamInterface<WorkerCase> { };

TEST_P(SignRunWorkersTest, AnyWorkerCountGivesTheSameCounts)
{
    startService(R"({
      "accounts": [
        {"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3", "A4", "A5", "A6", "A7"]},
        {"user": "bob", "bduss": "tokenBob", "forums": ["B1", "B2", "B3", "B4", "B5"]}
      ],
      "sign_errors": [{"forum": "A4", "code": "110001"}, {"forum": "B5", "code": "1"}]
    })");
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"A2"}));
    context_->state.settings.threadCount = GetParam().threadCount;
    SummaryGate gate;
    gate.install(*window_);

    runOneClickSign(context_, runner_);
    ASSERT_TRUE(gate.waitShown());
    const SignRunSnapshot state = runner_.counts();
    EXPECT_EQ(state.runThreadCount, GetParam().expectedWorkers);
    EXPECT_EQ(state.finishedWorkers, GetParam().expectedWorkers);
    EXPECT_EQ(state.successCount, 10);
    EXPECT_EQ(state.failureCount, 2);
    EXPECT_THAT(state.skippedForums, ElementsAre("A2"));
    EXPECT_EQ(window_->recordedProgressPosition(), 12);
    gate.release();
    ASSERT_TRUE(waitIdle());

    auto forums = signRequestForums();
    std::sort(forums.begin(), forums.end());
    EXPECT_EQ(std::adjacent_find(forums.begin(), forums.end()), forums.end()) << "a forum was signed twice";
    EXPECT_EQ(forums.size(), 11u);
    EXPECT_EQ(summaryCount(*window_), 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, SignRunWorkersTest,
                         ::testing::Values(WorkerCase{1, 1}, WorkerCase{3, 3}, WorkerCase{16, 12},
                                           WorkerCase{0, 1}, WorkerCase{-4, 1}, WorkerCase{1000, 12}),
                         [](const ::testing::TestParamInfo<WorkerCase>& param) {
                             const int count = param.param.threadCount;
                             return (count < 0 ? "minus" + std::to_string(-count) : std::to_string(count))
                                 + "Threads";
                         });

RunOutcome oneAccountOutcome()
{
    RunOutcome outcome;
    outcome.accounts.push_back({"alice", SessionStatus::valid, true, {}});
    return outcome;
}

TEST(RunSummary, MatchesTheWorkedExample)
{
    RunOutcome outcome = oneAccountOutcome();
    outcome.failed = {{"alice", "A"}, {"alice", "B"}};
    outcome.resignFailed = {{"alice", "B"}};
    outcome.skipped = {{"alice", "C"}};
    outcome.retried = true;
    outcome.accounts[0].forums = {{"A", "0", "340006", TaskVerdict::signedNow, true},
                                  {"B", "340006", "340006", TaskVerdict::failed, true},
                                  {"C", "0", "", TaskVerdict::skipped}};
    EXPECT_EQ(formatRunSummary(outcome),
              "签到完毕！\r\n"
              "\r\n"
              "本次签到失败的贴吧有：\r\n"
              "[A],[B],\r\n"
              "\r\n"
              "其中补签失败的有：\r\n"
              "[B],\r\n"
              "\r\n"
              "其中已跳过：\r\n"
              "[C],\r\n"
              "\r\n"
              "各账号签到情况：\r\n"
              "[alice] 新签到 1 个，已签过 0 个，跳过 1 个，失败 1 个");
    EXPECT_EQ(formatRunSummary(oneAccountOutcome()),
              "签到完毕！\r\n\r\n\r\n\r\n\r\n\r\n\r\n各账号签到情况：\r\n"
              "[alice] 新签到 0 个，已签过 0 个，跳过 0 个，失败 0 个");
}

// Without the re-sign, or when it had nothing it could retry, the summary has
// no re-sign heading; a retry that brought every forum in keeps it empty.
TEST(RunSummary, TheResignHeadingOnlyWhenTheResignRan)
{
    RunOutcome outcome = oneAccountOutcome();
    outcome.failed = {{"alice", "A"}};
    outcome.slowedDown = {{"alice", "A"}};
    outcome.retried = false;
    EXPECT_EQ(formatRunSummary(outcome).find("其中补签失败的有"), std::string::npos);
    outcome.retried = true;
    EXPECT_NE(formatRunSummary(outcome).find("其中补签失败的有：\r\n\r\n"), std::string::npos);
}

// Every account that was not wholly signed is named with its reason, and a
// run that reached nothing says so.
TEST(RunSummary, NamesEveryAccountThatWasNotSignedAndWhy)
{
    RunOutcome outcome;
    outcome.accounts = {{"alice", SessionStatus::valid, true, {{"A", "0", "", TaskVerdict::signedNow}}},
                        {"bob", SessionStatus::expired, true, {}},
                        {"carol", SessionStatus::locked, true, {}},
                        {"dave", SessionStatus::valid, false, {}}};
    const std::string text = formatRunSummary(outcome);
    EXPECT_NE(text.find("[alice] 新签到 1 个"), std::string::npos) << text;
    EXPECT_NE(text.find("[bob] 新签到 0 个，已签过 0 个，跳过 0 个，失败 0 个；登录已失效"), std::string::npos);
    EXPECT_NE(text.find("[carol] 已锁定"), std::string::npos);
    EXPECT_NE(text.find("未能获取关注的贴吧、本次没有签到这些贴吧的账号：\r\n[dave],"), std::string::npos);
    EXPECT_FALSE(outcome.complete());
    EXPECT_EQ(formatLogOutcome(outcome), "签到未全部完成：1个账号未能获取贴吧，1个账号登录已失效，1个账号已锁定");

    RunOutcome offline;
    offline.accounts = {{"alice", SessionStatus::unreachable, false, {}}};
    EXPECT_FALSE(offline.reachedService());
    EXPECT_NE(formatRunSummary(offline).find("无法连接贴吧服务，本次签到没有完成。"), std::string::npos);
    EXPECT_EQ(formatLogOutcome(offline), "签到未全部完成：无法连接贴吧服务");
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

TEST(SignLogFormat, DatesAndTimes)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {2016, 1, 9, 8, 7, 5, "2016-01-09", "8时7分5秒"},
        {2016, 3, 7, 9, 5, 3, "2016-03-07", "9时5分3秒"},
        {2026, 12, 31, 23, 59, 59, "2026-12-31", "23时59分59秒"},
        {2020, 10, 1, 0, 0, 0, "2020-10-01", "0时0分0秒"},
    };
    for (const Case& c : cases) {
        const auto t = localTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(formatLogDate(t), c.date);
        EXPECT_EQ(formatLogTime(t), c.time);
    }
}

} // namespace
} // namespace dovrane
