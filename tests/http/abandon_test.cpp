#include "http/fetch_page.h"
#include "http/request_worker.h"
#include "support/fake_forum_service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dovrane {
namespace {

using test::FakeForumService;

// Waits until every request worker has ended; false after a minute.
bool allWorkersEnd()
{
    for (int i = 0; i < 6000; ++i) {
        if (runningRequestWorkers() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Outcome {
    std::string body;
    std::string headers = "untouched";
    std::string cookies = "untouched";
};

// Abandoned requests end on their own, free what they held and never write
// to the caller's variables. Run it under ThreadSanitizer and
// AddressSanitizer too (DOVRANE_SANITIZE).
TEST(AbandonedRequestTest, HundredsOfAbandonedRequestsEndAndTouchNothing)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    ASSERT_TRUE(allWorkersEnd());

    constexpr int callers = 4;
    constexpr int callsEach = 75;
    std::vector<std::vector<Outcome>> outcomes(callers, std::vector<Outcome>(callsEach));
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            for (Outcome& outcome : outcomes[t]) {
                // A hanging server and a limit of 0: abandoned at once, whatever
                // stage the worker has reached.
                std::string url = service.url("/test/hang");
                FetchOptions options;
                options.timeoutSeconds = 0;
                options.responseHeaders = &outcome.headers;
                options.receivedCookies = &outcome.cookies;
                outcome.body = fetchPage(url, options);
            }
        });
    }
    // A second group whose workers are surely in the middle of a transfer
    // when their callers give up.
    std::vector<Outcome> inFlight(16);
    for (Outcome& outcome : inFlight) {
        threads.emplace_back([&service, &outcome] {
            std::string url = service.url("/test/hang");
            FetchOptions options;
            options.timeoutSeconds = 1;
            options.responseHeaders = &outcome.headers;
            options.receivedCookies = &outcome.cookies;
            outcome.body = fetchPage(url, options);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_TRUE(allWorkersEnd()) << runningRequestWorkers() << " workers still running";
    EXPECT_GE(service.requestsTo("/test/hang").size(), inFlight.size());
    for (const auto& group : outcomes) {
        for (const Outcome& outcome : group) {
            EXPECT_EQ(outcome.body, fetchTimeoutMessage);
            EXPECT_EQ(outcome.headers, "untouched");
            EXPECT_EQ(outcome.cookies, "untouched");
        }
    }
    for (const Outcome& outcome : inFlight) {
        EXPECT_EQ(outcome.body, fetchTimeoutMessage);
        EXPECT_EQ(outcome.headers, "untouched");
        EXPECT_EQ(outcome.cookies, "untouched");
    }
}

TEST(AbandonedRequestTest, FinishedRequestsLeaveNoWorkerBehind)
{
    FakeForumService service;
    ASSERT_TRUE(service.started());
    for (int i = 0; i < 20; ++i) {
        std::string url = service.url("/test/echo");
        EXPECT_FALSE(fetchPage(url).empty());
    }
    EXPECT_TRUE(allWorkersEnd());
}

} // namespace
} // namespace dovrane
