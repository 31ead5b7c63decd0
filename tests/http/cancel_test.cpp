// Requests run on the thread that asks: a time limit or the thread's cancel
// flag ends them, and neither leaves anything behind for the caller. Run
// these under ThreadSanitizer and AddressSanitizer too (DOVRANE_SANITIZE).

#include "http/cancellation.h"
#include "http/fetch_page.h"
#include "support/fake_forum_service.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

using test::FakeForumService;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Exercises the two ways a fetchPage call ends early: its own time limit, and a flag that
// ScopedCancelFlag installs for the calling thread. Each test starts its own fake service, makes
// requests from one or more threads and then compares the results with what it expects, in places
// also the time taken or the service's log. The last test mixes cancelled and finishing requests
// to show that replies are not swapped between threads.
struct Outcome {
    FetchResult result;
    Clock::duration took{};
};

// Only fetchPage lies between the two clock readings, so the time taken can be held against the
// limit.
Outcome fetchTimed(const std::string& target, const FakeForumService& service, int timeoutSeconds)
{
    Outcome outcome;
    std::string url = service.url(target);
    FetchOptions options;
    options.timeoutSeconds = timeoutSeconds;
    const auto start = Clock::now();
    outcome.result = fetchPage(url, options);
    outcome.took = Clock::now() - start;
    return outcome;
}

// Nothing of a request that was not done reaches its caller.
void expectNothing(const FetchResult& result)
{
    // 0 is not an HTTP status, so it shows that none was handed over.
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.headers, "");
    EXPECT_EQ(result.receivedCookies, "");
}

TEST(RequestLimitTest, HangingServersEndAtTheLimitOnEveryThreadAndTouchNothing)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    // Sized before the threads start: each thread writes to its own element, and the vector never
    // moves them.
    std::vector<Outcome> outcomes(12);
    std::vector<std::thread> threads;
    for (Outcome& outcome : outcomes)
        threads.emplace_back([&] { outcome = fetchTimed("/test/hang", service, 1); });
    for (std::thread& thread : threads)
        thread.join();
    // Every request reached the server, so the time-outs come from waiting for a reply and not
    // from failed connections.
    EXPECT_EQ(service.requestsTo("/test/hang").size(), outcomes.size());
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.result.status, FetchStatus::timedOut);
        expectNothing(outcome.result);
        EXPECT_GE(outcome.took, 1s);
        // Twelve requests that waited for one another would take about 12 seconds, so this also
        // shows that they run side by side.
        EXPECT_LT(outcome.took, 1500ms);
    }
}

TEST(RequestCancelTest, TheFlagEndsARequestInFlightAtOnceAndStopsTheNextOnes)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    std::atomic<bool> cancel{false};
    Outcome hung;
    Outcome later;
    std::thread asker([&] {
        // Installed inside the thread because a flag applies only to the thread that installs it.
        // It covers both requests below.
        const ScopedCancelFlag installed(cancel);
        hung = fetchTimed("/test/hang", service, 60);
        later = fetchTimed("/test/echo/later", service, 60);
    });
    // Waits until the service has logged the request; a flag raised earlier could stop it before
    // it was sent.
    ASSERT_TRUE(test::waitUntil([&] { return !service.requestsTo("/test/hang").empty(); }, 10s));
    const auto cancelledAt = Clock::now();
    cancel = true;
    asker.join();
    // Covers the hanging request and the one after it. With limits of 60 seconds, only the flag
    // can end them this soon.
    EXPECT_LT(Clock::now() - cancelledAt, 500ms);
    EXPECT_EQ(hung.result.status, FetchStatus::cancelled);
    expectNothing(hung.result);
    EXPECT_EQ(later.result.status, FetchStatus::cancelled);
    expectNothing(later.result);
    EXPECT_TRUE(service.requestsTo("/test/echo/later").empty()) << "a cancelled thread sends nothing more";
}

TEST(RequestCancelTest, TheFlagBelongsToItsThreadAlone)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    std::atomic<bool> cancel{true};
    const ScopedCancelFlag installed(cancel);
    EXPECT_TRUE(cancelRequested());
    std::string other;
    std::thread([&] {
        // The new thread has no flag of its own, so the raised flag of the test's thread does not
        // show here.
        EXPECT_FALSE(cancelRequested());
        std::string url = service.url("/test/echo/other");
        other = fetchPage(url).body;
    }).join();
    EXPECT_FALSE(other.empty());
    std::string url = service.url("/test/echo/mine");
    const FetchResult mine = fetchPage(url);
    EXPECT_EQ(mine.status, FetchStatus::cancelled);
    EXPECT_EQ(mine.body, "");
}

// Many threads whose flags turn at any moment of their transfers, beside
// threads whose requests finish: the finished ones get their own replies.
TEST(RequestCancelTest, CancelsAtAnyStageBesideFinishingRequests)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    constexpr int pairs = 4;
    constexpr int callsEach = 25;
    // Created at full size, because atomics can be neither copied nor moved and the vector could
    // not grow.
    std::vector<std::atomic<bool>> flags(pairs);
    std::vector<std::vector<std::string>> finished(pairs, std::vector<std::string>(callsEach));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < pairs; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsEach; ++i) {
                // Lowered before each call, since the canceller may have raised it during or after
                // the last one. It may rise again at any moment, so the result of the request is
                // not checked.
                flags[t].store(false);
                const ScopedCancelFlag installed(flags[t]);
                // Delays run from 5 to 24 ms. The canceller returns to the same flag after four
                // sleeps of 3 to 9 ms, 18 to 30 ms in total, so flags turn at varying stages.
                std::string url = service.url("/test/slow?ms=" + std::to_string(5 + i % 20));
                (void)fetchPage(url);
            }
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsEach; ++i) {
                // Thread and call number make each path unique, so a reply meant for another
                // request would be noticed.
                std::string url = service.url("/test/echo/" + std::to_string(t) + "/" + std::to_string(i));
                finished[t][i] = fetchPage(url).body;
            }
        });
    }
    std::thread canceller([&] {
        for (int round = 0; !stop.load(); ++round) {
            flags[round % pairs].store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 7));
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // Set only after the workers have ended, so flags keep turning for as long as requests run.
    stop = true;
    canceller.join();
    // The blank after the path matters: without it the reply for "/1/20" would pass as the one for
    // "/1/2".
    for (int t = 0; t < pairs; ++t)
        for (int i = 0; i < callsEach; ++i)
            EXPECT_TRUE(finished[t][i].starts_with("GET /test/echo/" + std::to_string(t) + "/" + std::to_string(i) + " "))
                << finished[t][i].substr(0, 60);
}

} // namespace
} // namespace dovrane
