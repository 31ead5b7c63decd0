#include "http/fetch_page.h"
#include "http/wait_hook.h"
#include "support/event_queue_hook.h"
#include "support/fake_forum_service.h"
#include "support/fake_service_suite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dovrane {
namespace {

using test::EventQueueHook;
using test::FakeForumService;
using ::testing::Each;
using ::testing::StartsWith;

class WaitHookTest : public test::FakeServiceSuite {
protected:
    // Blocks until the service has received a request for the path.
    static void awaitRequest(const std::string& path)
    {
        for (int i = 0; i < 3000 && service->requestsTo(path).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

TEST_F(WaitHookTest, EventsQueuedDuringTheWaitAreServedBeforeFetchPageReturns)
{
    EventQueueHook hook;
    ScopedWaitHook installed(hook);
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> served; // touched on the calling thread only
    std::thread::id servedOn;

    hook.post([&] { served.push_back("queued before"); });
    std::thread poster([&] {
        awaitRequest("/test/slow"); // the reply comes 2 s later
        hook.post([&] {
            served.push_back("queued during");
            servedOn = std::this_thread::get_id();
        });
    });
    std::string url = service->url("/test/slow?ms=2000");
    const std::string body = fetchPage(url);
    served.push_back("returned");
    poster.join();

    EXPECT_EQ(body, "slow reply");
    EXPECT_EQ(served, (std::vector<std::string>{"queued before", "queued during", "returned"}));
    EXPECT_EQ(servedOn, caller);
}

TEST_F(WaitHookTest, NestedFetchPageCompletesInsideTheOuterWait)
{
    EventQueueHook hook;
    ScopedWaitHook installed(hook);
    std::vector<std::string> order;
    std::thread poster([&] {
        awaitRequest("/test/slow");
        hook.post([&] {
            std::string inner = service->url("/test/echo/inner");
            order.push_back(fetchPage(inner).substr(0, 25));
        });
    });
    std::string outer = service->url("/test/slow?ms=2000");
    order.push_back(fetchPage(outer));
    poster.join();
    EXPECT_EQ(order, (std::vector<std::string>{"GET /test/echo/inner HTTP", "slow reply"}));
}

TEST_F(WaitHookTest, EveryPassWaitsForTheSameDeadline)
{
    EventQueueHook hook;
    ScopedWaitHook installed(hook);
    std::atomic<int> served{0};
    std::thread poster([&] {
        awaitRequest("/test/slow");
        for (int i = 0; i < 3; ++i) {
            hook.post([&] { ++served; });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::string url = service->url("/test/slow?ms=4000");
    FetchOptions options;
    options.timeoutSeconds = 1;
    const auto before = WaitClock::now();
    const std::string body = fetchPage(url, options);
    const auto after = WaitClock::now();
    poster.join();

    EXPECT_EQ(body, fetchTimeoutMessage);
    const auto deadlines = hook.deadlines();
    ASSERT_GE(deadlines.size(), 2u); // events woke the wait before the limit
    EXPECT_THAT(deadlines, Each(deadlines.front()));
    EXPECT_GE(deadlines.front(), before + std::chrono::seconds(1));
    EXPECT_LE(deadlines.front(), after);
}

TEST_F(WaitHookTest, LimitOfZeroStillServesPendingEventsOnce)
{
    EventQueueHook hook;
    ScopedWaitHook installed(hook);
    bool ran = false;
    hook.post([&] { ran = true; });
    std::string url = service->url("/test/echo");
    FetchOptions options;
    options.timeoutSeconds = 0;
    EXPECT_EQ(fetchPage(url, options), fetchTimeoutMessage);
    EXPECT_TRUE(ran);
    EXPECT_EQ(hook.deadlines().size(), 1u);
}

TEST(WaitServingEventsTest, ServesEventsThroughTheInstalledHook)
{
    EventQueueHook hook;
    ScopedWaitHook installed(hook);
    int ran = 0;
    hook.post([&] { ++ran; });
    std::thread poster([&] { hook.post([&] { ++ran; }); });
    poster.join();
    waitServingEvents(std::chrono::milliseconds(30));
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(hook.deadlines().empty());
}

TEST(WaitServingEventsTest, PlainWaitLastsTheWholeTime)
{
    const auto start = WaitClock::now();
    waitServingEvents(std::chrono::milliseconds(30));
    EXPECT_GE(WaitClock::now() - start, std::chrono::milliseconds(30));
}

TEST(ScopedWaitHookTest, InstallsForTheScopeAndThisThreadOnly)
{
    WaitHook& plain = currentWaitHook();
    EventQueueHook outer;
    EventQueueHook inner;
    {
        ScopedWaitHook a(outer);
        EXPECT_EQ(&currentWaitHook(), &outer);
        WaitHook* seenElsewhere = nullptr;
        std::thread([&] { seenElsewhere = &currentWaitHook(); }).join();
        EXPECT_EQ(seenElsewhere, &plain);
        {
            ScopedWaitHook b(inner);
            EXPECT_EQ(&currentWaitHook(), &inner);
        }
        EXPECT_EQ(&currentWaitHook(), &outer);
    }
    EXPECT_EQ(&currentWaitHook(), &plain);
}

TEST(CompletionSignalTest, SetWakesAWaiterAndRunsTheWakerUntilItIsRemoved)
{
    CompletionSignal signal;
    int wakes = 0;
    signal.setWaker([&] { ++wakes; });
    EXPECT_FALSE(signal.waitUntil(WaitClock::now()));
    std::thread setter([&] { signal.set(); });
    EXPECT_TRUE(signal.waitUntil(WaitClock::now() + std::chrono::seconds(30)));
    setter.join();
    EXPECT_TRUE(signal.isSet());
    EXPECT_EQ(wakes, 1);
    signal.setWaker(nullptr);
    signal.set();
    EXPECT_EQ(wakes, 1);
}

} // namespace
} // namespace dovrane
