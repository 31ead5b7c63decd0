// One sign run at a time per data directory: the one-click command when
// another process holds the run lock.

#include "sign/sign_run.h"
#include "present/window_presenter.h"

#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace dovrane {
namespace {

using test::FakeForumService;
using test::RecordingWindow;

const char* const oneAccountScenario = R"({
  "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "A3"]}]
})";

class OneClickRunLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service_.started());
        context_->events = std::make_shared<dovrane::WindowPresenter>(window_);
        context_->endpoints = service_.endpoints();
        context_->dataDir = dir_.path();
        context_->state.settings.threadCount = 2;
        context_->state.accounts.push_back({"alice", "", "BDUSS=tokenAlice"});
    }
    void TearDown() override { EXPECT_TRUE(waitIdle()); }

    bool waitIdle()
    {
        return test::waitUntil([&] { return !runner_.busy(); });
    }

    FakeForumService service_{oneAccountScenario};
    test::TempDir dir_;
    std::shared_ptr<AppContext> context_ = std::make_shared<AppContext>();
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    SignRunner runner_;
};

TEST_F(OneClickRunLock, ARunElsewhereIsReportedAndNothingIsSent)
{
    RunLock otherProcess;
    ASSERT_EQ(otherProcess.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);

    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::runElsewhere);
    ASSERT_EQ(window_->messages().size(), 1u);
    EXPECT_EQ(window_->messages()[0].text, "另一个签到任务正在进行中！");
    EXPECT_EQ(window_->messages()[0].caption, "信息：");
    EXPECT_FALSE(runner_.busy());
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_TRUE(window_->slides().empty());

    // Once the other run is over, the command works again.
    otherProcess.release();
    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service_.requestsTo("/c/c/forum/sign").size(), 3u);
}

// Held while the run lists and signs; free before the summary is shown, so a
// summary left open keeps no other run (the timer's) out.
TEST_F(OneClickRunLock, TheLockIsHeldWhileTheRunSignsAndFreedBeforeTheSummary)
{
    RunLock::Result duringSummary = RunLock::Result::unavailable;
    window_->setMessageAnswerer([&](const RecordingWindow::Message& message) {
        if (message.caption == "任务完成") {
            RunLock probe;
            duringSummary = probe.tryAcquire(dir_ / runLockFileName);
            probe.release();
        }
    });
    ASSERT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    RunLock duringRun;
    const RunLock::Result whileSigning = duringRun.tryAcquire(dir_ / runLockFileName);
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(whileSigning, RunLock::Result::heldElsewhere);
    EXPECT_EQ(duringSummary, RunLock::Result::acquired);
    RunLock after;
    EXPECT_EQ(after.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);
}

TEST_F(OneClickRunLock, NoAccountNeitherTakesTheLockNorSaysARunIsGoingOn)
{
    RunLock otherProcess;
    ASSERT_EQ(otherProcess.tryAcquire(dir_ / runLockFileName), RunLock::Result::acquired);
    context_->state.accounts.clear();
    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::noAccount);
    ASSERT_EQ(window_->messages().size(), 1u);
    EXPECT_EQ(window_->messages()[0].text, "请先登录账号！");
}

TEST_F(OneClickRunLock, ADataDirectoryWithoutRoomForTheLockStillSigns)
{
    context_->dataDir = dir_ / "not-there";
    EXPECT_EQ(runOneClickSign(context_, runner_), OneClickStart::started);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(service_.requestsTo("/c/c/forum/sign").size(), 3u);
}

} // namespace
} // namespace dovrane
