// Listing an account that follows 2000 forums (100 pages of 20) from the
// local fake forum service, with no added latency: pages per second, and how
// the time splits between waiting for the pages and cutting the names out.
//
//   liked_forums_bench [rounds]

#include "forum/liked_forums.h"
#include "support/fake_forum_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int forumCount = 2000;
constexpr int perPage = 20;
const std::string bduss = "BDUSS=BENCHTOKEN";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string scenario()
{
    std::string forums = "[";
    for (int i = 1; i <= forumCount; ++i) {
        char name[32];
        // A Chinese part makes every name carry GBK escapes, as real ones do.
        std::snprintf(name, sizeof name, "\"测试吧%04d\"", i);
        forums += (i > 1 ? "," : "") + std::string(name);
    }
    forums += "]";
    return R"({"accounts": [{"user": "bench", "bduss": "BENCHTOKEN", "per_page": )" + std::to_string(perPage)
        + R"(, "forums": )" + forums + "}]}";
}

struct Round {
    double fetchSeconds = 0;
    double parseSeconds = 0;
    double totalSeconds = 0;
    int pages = 0;
    size_t names = 0;
    size_t bytes = 0;
};

// The paging of listLikedForums, with the request and the parsing timed apart.
Round tracedListing(const dovrane::ServiceEndpoints& endpoints)
{
    Round round;
    const auto began = Clock::now();
    for (int pageNumber = 1; pageNumber <= dovrane::likedForumPageLimit; ++pageNumber) {
        auto start = Clock::now();
        const std::string page = dovrane::fetchLikedForumPage(endpoints, bduss, pageNumber);
        round.fetchSeconds += secondsSince(start);
        start = Clock::now();
        const dovrane::ForumNamesPage names = dovrane::parseForumNames(page);
        round.parseSeconds += secondsSince(start);
        ++round.pages;
        round.bytes += page.size();
        round.names += names.names.size();
        if (names.matchCount == 0)
            break;
    }
    round.totalSeconds = secondsSince(began);
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    dovrane::test::FakeForumService service(scenario());
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    const dovrane::ServiceEndpoints endpoints = service.endpoints();

    // One listing to warm up, and to check that the whole list comes back.
    const std::vector<std::string> forums = dovrane::listLikedForums(endpoints, bduss).forums;
    if (forums.size() != static_cast<size_t>(forumCount)) {
        std::fprintf(stderr, "listed %zu forums, expected %d\n", forums.size(), forumCount);
        return 1;
    }

    std::vector<double> listTimes;
    std::vector<double> fetchTimes;
    std::vector<double> parseTimes;
    std::vector<double> tracedTimes;
    Round last;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const size_t listed = dovrane::listLikedForums(endpoints, bduss).forums.size();
        listTimes.push_back(secondsSince(start));
        last = tracedListing(endpoints);
        fetchTimes.push_back(last.fetchSeconds);
        parseTimes.push_back(last.parseSeconds);
        tracedTimes.push_back(last.totalSeconds);
        if (listed != static_cast<size_t>(forumCount) || last.names != static_cast<size_t>(forumCount))
            std::fprintf(stderr, "round %d listed %zu and %zu forums\n", i + 1, listed, last.names);
    }

    const int pages = last.pages; // 100 with forums and the empty one
    const double list = median(listTimes);
    const double fetch = median(fetchTimes);
    const double parse = median(parseTimes);
    const double traced = median(tracedTimes);
    std::printf("liked-forum listing: %d forums, %d per page, %d requests per listing, %zu bytes of pages, "
                "median of %d rounds\n",
                forumCount, perPage, pages, last.bytes, rounds);
    std::printf("  listLikedForums:        %8.1f ms  %7.1f pages/s\n", list * 1000, pages / list);
    std::printf("  fetchLikedForumPage:    %8.1f ms  %7.2f ms/page  %5.1f %% of the listing\n", fetch * 1000,
                fetch * 1000 / pages, 100 * fetch / traced);
    std::printf("  parseForumNames:        %8.1f ms  %7.2f ms/page  %5.1f %% of the listing\n", parse * 1000,
                parse * 1000 / pages, 100 * parse / traced);
    std::printf("  timed listing in all:   %8.1f ms  %7.1f pages/s\n", traced * 1000, pages / traced);
    return 0;
}
