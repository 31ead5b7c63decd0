#include "http/fetch_page.h"
#include "http/web_request.h"
#include "support/fake_forum_service.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <future>

namespace dovrane {
namespace {

// How much the process may grow while it reads to the cap: the body's string
// may double past the cap once while it grows. AddressSanitizer keeps the
// freed smaller copies in its quarantine, which doubles that again;
// ThreadSanitizer's shadow memory grows with every byte the program touches,
// so there the process's size says nothing about what the request held.
#if defined(__SANITIZE_THREAD__)
constexpr long allowedGrowthKiB = 0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long allowedGrowthKiB = 2 * (2 * maxReplyBodyBytes / 1024 + 32 * 1024);
#else
constexpr long allowedGrowthKiB = 2 * maxReplyBodyBytes / 1024 + 32 * 1024;
#endif

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct EndlessCase {
    const char* name;
    const char* target;
    friend void PrintTo(const EndlessCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class EndlessReplyTest : public ::testing::TestWithParam<EndlessCase> { };

// A reply that never ends (the fake stops after a minute, and sends at most
// 32 MiB a second so that a failing run cannot eat the machine's memory)
// fails at the cap: the call ends long before the server would stop, memory
// grows by no more than about the cap, and the request fails like any other.
TEST_P(EndlessReplyTest, EndsAtTheCapAndFailsWithoutGrowingMemory)
{
    test::FakeForumService service;
    ASSERT_TRUE(service.started());
    const long before = peakRssKiB();

    WebRequest request;
    request.url = service.url(GetParam().target);
    auto done = std::async(std::launch::async, [&request] { performWebRequest(request); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(55)), std::future_status::ready)
        << "the endless reply was read on";

    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.responseHeaders, "");
    EXPECT_EQ(request.receivedCookies, "");
    const long growthKiB = peakRssKiB() - before;
    if (allowedGrowthKiB > 0) {
        EXPECT_LT(growthKiB, allowedGrowthKiB);
    }

    // The service is still there, and the next request is answered.
    WebRequest next;
    next.url = service.url("/test/echo");
    performWebRequest(next);
    EXPECT_EQ(next.body.substr(0, 19), "GET /test/echo HTTP");
}

INSTANTIATE_TEST_SUITE_P(Replies, EndlessReplyTest,
                         ::testing::Values(EndlessCase{"Body", "/test/endless?seconds=60&mib_per_second=32"},
                                           EndlessCase{"Headers",
                                                       "/test/endless-headers?seconds=60&mib_per_second=32"}),
                         [](const ::testing::TestParamInfo<EndlessCase>& param) { return param.param.name; });

TEST(ReplyCapTest, BodyJustUnderTheCapIsReadWhole)
{
    test::FakeForumService service;
    ASSERT_TRUE(service.started());
    WebRequest request;
    request.url = service.url("/test/large?bytes=" + std::to_string(maxReplyBodyBytes));
    performWebRequest(request);
    EXPECT_EQ(request.body.size(), maxReplyBodyBytes);

    WebRequest over;
    over.url = service.url("/test/large?bytes=" + std::to_string(maxReplyBodyBytes + 1));
    performWebRequest(over);
    EXPECT_EQ(over.body, "");
    EXPECT_EQ(over.responseHeaders, "");
}

// A transfer that does not complete is a failed request, whatever part of
// the reply came; a reply within its cap is read whole, one past it fails
// as soon as its length is known, or at the cap when none is announced.
struct TransferCase {
    const char* name;
    std::string target;
    std::size_t maxBodyBytes;
    FetchStatus status;
    std::size_t bodyBytes;
    friend void PrintTo(const TransferCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class TransferEndTest : public ::testing::TestWithParam<TransferCase> { };

TEST_P(TransferEndTest, OnlyAWholeReplyWithinItsCapIsDone)
{
    static test::FakeForumService service;
    ASSERT_TRUE(service.started());
    const TransferCase& param = GetParam();
    std::string url = service.url(param.target);
    FetchOptions options;
    options.maxBodyBytes = param.maxBodyBytes;
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = fetchPage(url, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(result.status, param.status);
    EXPECT_EQ(result.body.size(), param.bodyBytes);
    if (param.status != FetchStatus::done) {
        EXPECT_EQ(result.httpStatus, 0);
        EXPECT_EQ(result.headers, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TransferEndTest,
    ::testing::Values(
        TransferCase{"Whole", "/test/large?bytes=1000", 1u << 20, FetchStatus::done, 1000},
        TransferCase{"ShortOfItsLength", "/test/cut?bytes=1000&keep=500", 1u << 20, FetchStatus::failed, 0},
        TransferCase{"BrokenChunks", "/test/cut-chunked?bytes=1000&keep=500", 1u << 20, FetchStatus::failed, 0},
        TransferCase{"AtItsCap", "/test/large?bytes=16384", 16384, FetchStatus::done, 16384},
        TransferCase{"OneByteOverItsCap", "/test/large?bytes=16385", 16384, FetchStatus::failed, 0},
        // 60 MB announced: the request ends at the first bytes, not after reading them all.
        TransferCase{"HugeWithLength", "/test/huge?bytes=60000000", 16384, FetchStatus::failed, 0},
        TransferCase{"HugeWithoutLength", "/test/huge?bytes=60000000&length=0", 16384, FetchStatus::failed, 0}),
    [](const ::testing::TestParamInfo<TransferCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace dovrane
