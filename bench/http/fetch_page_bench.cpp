// fetchPage against the local fake forum service: its cost over a bare
// libcurl request, and how well parallel requests overlap.
//
//   fetch_page_bench [requests]

#include "http/fetch_page.h"
#include "support/fake_forum_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using dovrane::FetchOptions;
using dovrane::fetchPage;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// With kept == nullptr a fresh easy handle, so a new connection, per
// request; else the one handle *kept, whose connection stays open.
std::string bareCurlGet(const std::string& url, CURL** kept = nullptr)
{
    std::string body;
    CURL* easy = kept && *kept ? *kept : curl_easy_init();
    if (kept)
        *kept = easy;
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(easy);
    if (!kept)
        curl_easy_cleanup(easy);
    return body;
}

struct Figures {
    double mean = 0;
    double median = 0;
};

Figures figuresOf(std::vector<double> times)
{
    Figures figures;
    if (times.empty())
        return figures;
    for (const double t : times)
        figures.mean += t;
    figures.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    figures.median = times[times.size() / 2];
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    dovrane::test::FakeForumService service;
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    const std::string url = service.url("/test/echo");

    // The two kinds alternate request by request, so that the load of the
    // machine weighs on both alike.
    std::vector<double> fetchTimes;
    std::vector<double> bareTimes;
    std::vector<double> keptTimes;
    CURL* keptHandle = nullptr;
    for (int i = 0; i < count + 20; ++i) {
        auto start = Clock::now();
        std::string u = url;
        const bool fetchFailed = fetchPage(u).body.empty();
        const double fetchTime = millisecondsSince(start);
        start = Clock::now();
        const bool bareFailed = bareCurlGet(url).empty();
        const double bareTime = millisecondsSince(start);
        start = Clock::now();
        const bool keptFailed = bareCurlGet(url, &keptHandle).empty();
        const double keptTime = millisecondsSince(start);
        if (fetchFailed || bareFailed || keptFailed)
            std::fprintf(stderr, "a request gave an empty body\n");
        if (i >= 20) { // the first ones warm up
            fetchTimes.push_back(fetchTime);
            bareTimes.push_back(bareTime);
            keptTimes.push_back(keptTime);
        }
    }
    curl_easy_cleanup(keptHandle);
    const Figures fetch = figuresOf(fetchTimes);
    const Figures bare = figuresOf(bareTimes);
    const Figures kept = figuresOf(keptTimes);
    std::printf("sequential GET of %s, %d requests each, alternating\n", url.c_str(), count);
    std::printf("  fetchPage:     mean %7.3f ms, median %7.3f ms\n", fetch.mean, fetch.median);
    std::printf("  bare libcurl, new connection each:  mean %7.3f ms, median %7.3f ms\n", bare.mean,
                bare.median);
    std::printf("  bare libcurl, connection kept:      mean %7.3f ms, median %7.3f ms\n", kept.mean,
                kept.median);
    std::printf("  ratio to new connections:  mean %7.2f, median %7.2f    (target <= 1.5)\n",
                fetch.mean / bare.mean, fetch.median / bare.median);
    std::printf("  ratio to a kept connection: mean %7.2f, median %7.2f\n", fetch.mean / kept.mean,
                fetch.median / kept.median);

    // One request that the server answers after 50 ms, then 16 at once.
    const std::string slow = service.url("/test/slow?ms=50");
    std::vector<double> singles;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::string u = slow;
        fetchPage(u);
        singles.push_back(millisecondsSince(start));
    }
    std::sort(singles.begin(), singles.end());
    const double single = singles[singles.size() / 2];

    constexpr int threads = 16;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        std::barrier start(threads + 1);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                std::string u = slow;
                start.arrive_and_wait();
                fetchPage(u);
            });
        }
        start.arrive_and_wait();
        const auto began = Clock::now();
        for (std::thread& worker : workers)
            worker.join();
        rounds.push_back(millisecondsSince(began));
    }
    std::sort(rounds.begin(), rounds.end());
    const double parallel = rounds[rounds.size() / 2];
    std::printf("50 ms replies (median of 5)\n");
    std::printf("  one request:     %8.1f ms\n", single);
    std::printf("  16 threads:      %8.1f ms for all 16\n", parallel);
    std::printf("  ratio:           %8.2f (target < 3)\n", parallel / single);
    return 0;
}
