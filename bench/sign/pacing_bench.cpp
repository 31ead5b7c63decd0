// A run against a service that limits each account to a bucket of signs:
// three accounts of 200 forums, a bucket of 20 refilled at 5 signs a second,
// 20 ms latency, 8 workers. Prints the failures (goal 0) and the run's time
// against the bucket's own limit, (forums - burst) / rate, the time the
// service needs to let every sign through (goal <= 1.25 x).
//
//   pacing_bench [--quick]    (--quick: 60 forums per account)

#include "bench_scenarios.h"
#include "present/window_presenter.h"
#include "sign/sign_run.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace dovrane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    constexpr int accounts = 3;
    constexpr double rate = 5;
    constexpr int burst = 20;
    constexpr int latencyMs = 20;
    constexpr int workers = 8;
    const int forumsPerAccount = quick ? 60 : 200;

    test::FakeForumService service(bench::accountsScenario(
        accounts, forumsPerAccount, latencyMs, 0,
        "\"sign_rate\": {\"per_second\": " + std::to_string(rate) + ", \"burst\": " + std::to_string(burst) + "}, "));
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    auto window = std::make_shared<test::RecordingWindow>();
    auto context = std::make_shared<AppContext>();
    context->events = std::make_shared<dovrane::WindowPresenter>(window);
    context->endpoints = service.endpoints();
    context->dataDir = std::filesystem::temp_directory_path();
    context->state.settings.threadCount = workers;
    for (int a = 0; a < accounts; ++a)
        context->state.accounts.push_back({"user" + std::to_string(a), "", "BDUSS=token" + std::to_string(a)});

    SignRunner runner;
    const auto start = Clock::now();
    if (runOneClickSign(context, runner) != OneClickStart::started)
        return 1;
    runner.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const SignRunSnapshot counts = runner.counts();

    int refused = 0;
    for (const auto& [user, pace] : service.pace())
        refused += pace.refused;
    const double bucketLimit = (forumsPerAccount - burst) / rate;
    std::printf("%d accounts x %d forums, bucket %d refilled at %.0f/s, %d ms latency, %d workers\n", accounts,
                forumsPerAccount, burst, rate, latencyMs, workers);
    std::printf("  signed %zu, failed %zu (goal 0), refused as too fast %d\n", service.signedForums().size(),
                counts.failedTasks.size(), refused);
    std::printf("  %.2f s against the bucket's own limit %.2f s: ratio %.3f (goal <= 1.25)\n", seconds, bucketLimit,
                seconds / bucketLimit);
    return 0;
}
