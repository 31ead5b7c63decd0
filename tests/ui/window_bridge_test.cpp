// The bridge between the core's threads and the main window: order, message
// boxes that nobody waits for, and a window that goes away while threads still call it.

#include "main_window_fixture.h"

#include <QProgressBar>

#include <atomic>
#include <mutex>
#include <thread>

namespace dovrane::test {
namespace {

class WindowBridgeTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        startService("{}");
        open();
    }
};

TEST_F(WindowBridgeTest, ACallFromTheWindowThreadComesAfterEveryEarlierCall)
{
    auto port = window->view();
    std::thread worker([&] {
        for (int i = 1; i <= 500; ++i)
            port->setStatusPart(0, std::to_string(i));
    });
    worker.join();
    // Nothing was served yet: the worker's 500 calls wait in the queue.
    port->setStatusPart(0, "gui");
    // The window's own call comes last: once it shows, nothing older follows.
    ASSERT_TRUE(serveUntil([&] { return statusPart(0) == QStringLiteral("gui"); }));
    QTest::qWait(50);
    EXPECT_EQ(statusPart(0), QStringLiteral("gui"));

    std::thread later([&] { port->setStatusPart(0, "worker"); });
    later.join();
    ASSERT_TRUE(serveUntil([&] { return statusPart(0) == QStringLiteral("worker"); }));
}

TEST_F(WindowBridgeTest, AMessageFromAWorkerNeverWaitsForTheUser)
{
    std::atomic<bool> returned{false};
    bool returnedBeforeShown = false;
    boxes.whileOpen([&](const ui::MessageBoxes::Shown&) { returnedBeforeShown = returned.load(); });
    auto port = window->view();
    std::thread worker([&] {
        port->showMessage("x", "y", MessageIcon::none);
        returned = true;
    });
    // The worker goes on without the window thread doing anything.
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(boxes.texts().isEmpty());
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().size() == 1; }));
    EXPECT_TRUE(returnedBeforeShown);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("x")});
}

// Many workers share one lock, as sign workers share theirs: each takes it,
// writes the progress and shows a box while holding it. The window thread
// never waits for that lock, so nothing can deadlock.
TEST_F(WindowBridgeTest, ManyWorkersWithBoxesUnderTheirLockFinish)
{
    auto port = window->view();
    port->setProgressMaximum(16 * 20);
    port->setProgressPosition(0);
    std::mutex runLock;
    int position = 0;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int k = 0; k < 16; ++k) {
        workers.emplace_back([&, k] {
            for (int i = 0; i < 20; ++i) {
                std::lock_guard guard(runLock);
                port->setProgressLabel(1, "worker " + std::to_string(k));
                port->setProgressPosition(++position);
                if (i % 5 == 0)
                    port->showMessage("tick", "t", MessageIcon::none);
            }
            ++finished;
        });
    }
    ASSERT_TRUE(serveUntil([&] { return finished.load() == 16; }, 30000));
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(position, 320);
    ASSERT_TRUE(serveUntil([&] { return control<QProgressBar>("进度条1")->value() == 320; }));
    EXPECT_EQ(boxes.texts().size(), 64);
}

TEST_F(WindowBridgeTest, ClosingTheWindowWhileBoxesAreOpenLetsEveryWorkerGo)
{
    auto port = window->view();
    std::atomic<int> finished{0};
    // The first box closes the window while it is open; the boxes queued
    // behind it are never shown.
    boxes.whileOpen([&](const ui::MessageBoxes::Shown&) {
        if (window)
            window.reset();
    });
    std::vector<std::thread> workers;
    for (int k = 0; k < 8; ++k) {
        workers.emplace_back([&] {
            port->showMessage("open", "t", MessageIcon::none);
            port->setStatusPart(0, "after");
            port->slideCanvas(SlideDirection::showLoginPanel);
            ++finished;
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(finished.load(), 8) << "no worker waits for a box";
    ASSERT_TRUE(serveUntil([&] { return window == nullptr; }));
    EXPECT_EQ(boxes.texts().size(), 1);
    QTest::qWait(50); // slides started after the window went have nothing to move
}

} // namespace
} // namespace dovrane::test
