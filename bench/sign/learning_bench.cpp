// What the runs learn, measured against the fake service:
//
// 1. The pace. Three accounts of 60 forums, each limited by the service to a
//    bucket of 20 signs refilled at 5 a second, 20 ms latency, 8 workers.
//    The first run (an empty data directory) and the second (the next day,
//    a new run on the same directory) each print their refusals and their
//    time against the bucket's own limit, (forums - burst) / rate.
//    Goals: second run 0 refusals; both runs <= 1.15 x the limit.
// 2. Forums set aside. One account of 10 forums, 3 of them closed (they
//    answer "340006" every day), signed once a day for 30 simulated days with
//    the re-sign pass on. Prints the sign requests each closed forum cost, and
//    the most any forum cost in a 7-day window after it was set aside.
//    Goal: at most one per forum per 7 days once set aside.
//
//   learning_bench [--pace-only | --days-only]

#include "bench_scenarios.h"
#include "sign/sign_run.h"
#include "support/fake_forum_service.h"
#include "support/service_day.h"
#include "text/encoding.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

using namespace dovrane;
using Clock = std::chrono::steady_clock;

namespace {

// A data directory of the benchmark's own, removed afterwards.
struct ScratchDir {
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dovrane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

struct RunFigures {
    double seconds = 0;
    int refused = 0;
    std::size_t signedForums = 0;
    std::size_t failed = 0;
};

AppContextPtr contextFor(const test::FakeForumService& service, const std::filesystem::path& dir, int accounts,
                         int workers)
{
    auto context = std::make_shared<AppContext>();
    context->endpoints = service.endpoints();
    context->dataDir = dir;
    context->state.settings.threadCount = workers;
    context->state.settings.retryFailed = true;
    for (int a = 0; a < accounts; ++a)
        context->state.accounts.push_back({"user" + std::to_string(a), "", "BDUSS=token" + std::to_string(a)});
    return context;
}

RunFigures runOnce(test::FakeForumService& service, const AppContextPtr& context)
{
    SignRunner runner;
    const auto start = Clock::now();
    if (runOneClickSign(context, runner) != OneClickStart::started)
        return {};
    runner.wait();
    RunFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& [user, pace] : service.pace())
        figures.refused += pace.refused;
    figures.signedForums = service.signedForums().size();
    figures.failed = runner.counts().failedTasks.size();
    return figures;
}

int benchPace()
{
    constexpr int accounts = 3;
    constexpr int forums = 60;
    constexpr double rate = 5;
    constexpr int burst = 20;
    constexpr int workers = 8;
    test::FakeForumService service(bench::accountsScenario(
        accounts, forums, 20, 0,
        "\"sign_rate\": {\"per_second\": " + std::to_string(rate) + ", \"burst\": " + std::to_string(burst) + "}, "));
    if (!service.started())
        return 1;
    ScratchDir dir;
    const double limit = (forums - burst) / rate;
    std::printf("pace: %d accounts x %d forums, bucket %d refilled at %.0f/s, 20 ms latency, %d workers; "
                "the bucket's own limit %.2f s\n",
                accounts, forums, burst, rate, workers, limit);
    for (int day = 1; day <= 3; ++day) {
        const RunFigures run = runOnce(service, contextFor(service, dir.path, accounts, workers));
        std::printf("  run %d: %.2f s, ratio %.3f (goal <= 1.15), refused as too fast %d%s, signed %zu, failed %zu\n",
                    day, run.seconds, run.seconds / limit, run.refused, day > 1 ? " (goal 0)" : "", run.signedForums,
                    run.failed);
        test::startNewServiceDay(service);
    }
    return 0;
}

int benchSetAside()
{
    constexpr int days = 30;
    const std::vector<std::string> closed = {"closed1", "closed2", "closed3"};
    std::string forums;
    for (int i = 1; i <= 7; ++i)
        forums += "\"open" + std::to_string(i) + "\", ";
    std::string rules;
    for (const std::string& name : closed) {
        forums += "\"" + name + "\"" + (name == closed.back() ? "" : ", ");
        rules += std::string(rules.empty() ? "" : ", ") + "{\"forum\": \"" + name + "\", \"code\": \"340006\"}";
    }
    test::FakeForumService service("{\"accounts\": [{\"user\": \"user0\", \"bduss\": \"token0\", \"forums\": [" + forums
                                   + "]}], \"sign_errors\": [" + rules + "]}");
    if (!service.started())
        return 1;
    ScratchDir dir;
    // Per forum, the requests of each day.
    std::map<std::string, std::vector<int>> requests;
    const auto firstNoon = std::chrono::system_clock::now();
    for (int day = 0; day < days; ++day) {
        service.clearRequests();
        service.reset();
        AppContextPtr context = contextFor(service, dir.path, 1, 2);
        context->clock = ProgramClock::readingAt(firstNoon + std::chrono::hours(24) * day);
        runOnce(service, context);
        for (const std::string& name : closed)
            requests[name].push_back(0);
        for (const auto& request : service.requestsTo("/c/c/forum/sign")) {
            const std::string name = urlDecodeUtf8(request.formField("kw").value_or(""));
            if (requests.contains(name))
                ++requests[name].back();
        }
    }
    std::printf("set aside: 1 account, %zu of 10 forums closed, one run a day for %d days, re-sign on\n",
                closed.size(), days);
    int worstWindow = 0;
    for (const std::string& name : closed) {
        const std::vector<int>& perDay = requests[name];
        int total = 0;
        std::string line;
        for (int count : perDay) {
            total += count;
            line += std::to_string(count);
        }
        // Set aside after the third day; from then on, any 7 days in a row.
        for (std::size_t start = 3; start + 7 <= perDay.size(); ++start) {
            int window = 0;
            for (std::size_t d = start; d < start + 7; ++d)
                window += perDay[d];
            worstWindow = std::max(worstWindow, window);
        }
        std::printf("  %s: %d requests in %d days (per day: %s)\n", name.c_str(), total, days, line.c_str());
    }
    std::printf("  most requests of one forum in 7 days after it was set aside: %d (goal <= 1)\n", worstWindow);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool paceOnly = argc > 1 && std::strcmp(argv[1], "--pace-only") == 0;
    const bool daysOnly = argc > 1 && std::strcmp(argv[1], "--days-only") == 0;
    if (!daysOnly && benchPace() != 0)
        return 1;
    if (!paceOnly && benchSetAside() != 0)
        return 1;
    return 0;
}
