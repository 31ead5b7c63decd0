// Sign run throughput against the local fake forum service: T = 400 forums
// over two accounts with 20 ms latency per request, signed by 1, 4 and 16
// workers, compared with the ideal ceil(T/N) x (20 ms + 100 ms) + one tbs per
// account: a task costs one round trip and the pause, the tbs is fetched once
// per account. Then the same T with 8 workers against a service that answers
// over a 50 ms round trip and charges another 50 ms for every new connection.
// Last, the peak memory of a run of 20,000 tasks.
//
//   sign_run_bench [--quick | --keep-alive]
//     --quick: 80 forums and 2,000 tasks
//     --keep-alive: the kept-alive run alone

#include "bench_scenarios.h"
#include "present/window_presenter.h"
#include "forum/sign_request.h"
#include "sign/sign_run.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace dovrane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int latencyMs = 20;
constexpr int pauseMs = 100;

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fills the task list as the one-click command would and times the signing
// alone, from the start of the workers to the summary box.
double timeSignPhase(const std::shared_ptr<AppContext>& context,
                     const std::shared_ptr<test::RecordingWindow>& window, const std::vector<SignTask>& tasks,
                     int workers)
{
    std::mutex mutex;
    std::condition_variable shown;
    bool done = false;
    window->setMessageAnswerer([&](const test::RecordingWindow::Message&) {
        std::lock_guard lock(mutex);
        done = true;
        shown.notify_all();
    });
    SignRunner runner;
    SignRunPlan plan;
    plan.threadCount = workers;
    plan.signTasks = tasks;
    if (!runner.reserve())
        return 0;
    const auto start = Clock::now();
    runner.start(context, std::move(plan));
    {
        std::unique_lock lock(mutex);
        shown.wait(lock, [&] { return done; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    runner.wait();
    window->setMessageAnswerer(nullptr);
    return seconds;
}

std::vector<SignTask> tasksFor(int forumsPerAccount)
{
    std::vector<SignTask> tasks;
    for (int a = 0; a < 2; ++a)
        for (int f = 0; f < forumsPerAccount; ++f)
            tasks.push_back({"forum" + std::to_string(a) + "_" + std::to_string(f),
                             "BDUSS=token" + std::to_string(a), "user" + std::to_string(a)});
    return tasks;
}

// The kept-alive run: 8 workers, 50 ms round trip, 50 ms per new connection.
// A request on a reused connection is every request but the first of each
// connection the service saw.
bool keepAliveRun(const std::shared_ptr<AppContext>& context,
                  const std::shared_ptr<test::RecordingWindow>& window, int forumsPerAccount)
{
    constexpr int rttMs = 50;
    constexpr int connectionCostMs = 50;
    constexpr int workers = 8;
    const int total = 2 * forumsPerAccount;
    test::FakeForumService service(bench::twoAccountScenario(forumsPerAccount, rttMs, connectionCostMs));
    if (!service.started())
        return false;
    context->endpoints = service.endpoints();
    const double seconds = timeSignPhase(context, window, tasksFor(forumsPerAccount), workers);
    const std::vector<test::LoggedRequest> requests = service.requests();
    std::set<int> connections;
    for (const test::LoggedRequest& request : requests)
        connections.insert(request.connection);
    const double reused = requests.empty()
        ? 0.0
        : 100.0 * double(requests.size() - connections.size()) / double(requests.size());
    const double ideal = (std::ceil(double(total) / workers) * (rttMs + pauseMs) + rttMs) / 1000.0;
    std::printf("T = %d forums, %d workers, %d ms round trip, %d ms per new connection\n", total, workers,
                rttMs, connectionCostMs);
    std::printf("  %zu tbs requests for 2 accounts\n", service.requestsTo("/dc/common/tbs").size());
    std::printf("  %7.2f s, ideal with kept-alive connections %7.2f s, ratio %.3f (goal <= 1.10)\n", seconds,
                ideal, seconds / ideal);
    std::printf("  %zu requests over %zu connections: %.1f %% on reused connections (goal >= 95 %%)\n",
                requests.size(), connections.size(), reused);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool keepAliveOnly = argc > 1 && std::strcmp(argv[1], "--keep-alive") == 0;
    const int forumsPerAccount = quick ? 40 : 200;
    const int total = 2 * forumsPerAccount;

    test::FakeForumService service(bench::twoAccountScenario(forumsPerAccount, latencyMs));
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    auto window = std::make_shared<test::RecordingWindow>();
    auto context = std::make_shared<AppContext>();
    context->events = std::make_shared<dovrane::WindowPresenter>(window);
    context->endpoints = service.endpoints();
    context->dataDir = std::filesystem::temp_directory_path();
    if (keepAliveOnly)
        return keepAliveRun(context, window, forumsPerAccount) ? 0 : 1;

    // One task alone with its account's tbs known: one request, then its pause.
    const std::string tbs = fetchTbs(context->endpoints, "BDUSS=token0");
    const auto oneStart = Clock::now();
    signForumWithTbs(context->endpoints, "BDUSS=token0", "warm-up", tbs);
    const double requestsMs = std::chrono::duration<double, std::milli>(Clock::now() - oneStart).count();
    std::printf("one task: one request %.1f ms + pause %d ms = %.1f ms (ideal %d ms)\n", requestsMs, pauseMs,
                requestsMs + pauseMs, latencyMs + pauseMs);

    const std::vector<SignTask> tasks = tasksFor(forumsPerAccount);
    std::printf("T = %d forums over two accounts, %d ms latency per request\n", total, latencyMs);
    for (const int workers : {1, 4, 16}) {
        service.reset();
        const double seconds = timeSignPhase(context, window, tasks, workers);
        const double ideal = (std::ceil(double(total) / workers) * (latencyMs + pauseMs) + latencyMs) / 1000.0;
        std::printf("  %2d workers: %7.2f s, ideal %7.2f s, ratio %.3f%s\n", workers, seconds, ideal,
                    seconds / ideal, seconds / ideal <= 1.10 ? "" : "  (above the 1.10 target)");
    }

    if (!keepAliveRun(context, window, forumsPerAccount)) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }

    // Memory: a run of 20,000 tasks, without added latency.
    const int bigForums = quick ? 1000 : 10000;
    test::FakeForumService bigService(bench::twoAccountScenario(1, 0));
    context->endpoints = bigService.endpoints();
    const long before = peakRssKiB();
    const double seconds = timeSignPhase(context, window, tasksFor(bigForums), 64);
    std::printf("run of %d tasks with 64 workers: %.1f s, peak RSS %.1f MiB (%.1f MiB before the run)\n",
                2 * bigForums, seconds, peakRssKiB() / 1024.0, before / 1024.0);
    return 0;
}
