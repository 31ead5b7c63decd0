// The sign history at the size of a year: five accounts of 2,000 forums each
// signed every day (about 3.7 million attempts, written as runs write them,
// pruned as runs prune). Prints how long that took to write, the file's size
// afterwards, how long `dovrane history --days 30` takes on it (the real
// program, goal < 200 ms), how long the windows' readings take, and a run
// of 2,000 forums against the fake forum service with and without the
// history (goal: at most 5 % slower with it).
//
//   history_bench [--quick] [--keep DIR]
//     --quick: 30 days instead of a year, and a run of 400 forums
//     --keep DIR: make the year in DIR and leave it there

#include "bench_scenarios.h"
#include "present/window_presenter.h"
#include "commands/history_views.h"
#include "sign/sign_run.h"
#include "store/sign_history.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "text/clock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace dovrane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int accounts = 5;
constexpr int forumsPerAccount = 2000;
// How many attempts a run's writer commits at once, about what it gathers in
// its batch interval while many workers sign.
constexpr std::size_t batchSize = 200;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string forumName(int account, int forum)
{
    return "forum" + std::to_string(account) + "_" + std::to_string(forum);
}

// One day: the night run signs every forum and re-signs the failures; the
// afternoon run (--remaining) tries again what is still not signed.
bool writeDay(SignHistory& history, std::int64_t day, std::size_t& attempts)
{
    const std::int64_t night = toUnixMillis(serviceDayStart(day)) + 20 * 60 * 1000;
    if (history.prune(day))
        return false;
    std::int64_t run = 0;
    if (history.beginRun("command line", night, accounts * forumsPerAccount, run))
        return false;
    std::vector<HistoryAttempt> batch;
    std::vector<std::pair<int, int>> failed;
    const auto flush = [&]() {
        attempts += batch.size();
        const bool ok = !history.append(run, batch);
        batch.clear();
        return ok;
    };
    std::int64_t at = night;
    for (int a = 0; a < accounts; ++a)
        for (int f = 0; f < forumsPerAccount; ++f) {
            // A few forums always fail; about one in two hundred fails on a given day.
            const bool fails = (a == 0 && f < 3) || (f * 7 + day) % 200 == 0;
            const bool skipped = f % 500 == 499;
            batch.push_back({at += 5, "user" + std::to_string(a), forumName(a, f), fails ? "160003" : "0",
                             AttemptKind::first, skipped, !fails, 120 + f % 300});
            if (fails)
                failed.emplace_back(a, f);
            if (batch.size() == batchSize && !flush())
                return false;
        }
    std::vector<std::pair<int, int>> left;
    for (const auto& [a, f] : failed) {
        const bool fails = (a == 0 && f < 3) || (f + day) % 2 == 0;
        batch.push_back({at += 5, "user" + std::to_string(a), forumName(a, f), fails ? "340006" : "0",
                         AttemptKind::retry, false, !fails, 150});
        if (fails)
            left.push_back({a, f});
    }
    if (!flush())
        return false;
    // The afternoon run.
    const std::int64_t afternoon = toUnixMillis(serviceDayStart(day)) + 14LL * 3600 * 1000;
    if (history.beginRun("command line", afternoon, static_cast<int>(left.size()), run))
        return false;
    at = afternoon;
    for (const auto& [a, f] : left)
        batch.push_back({at += 5, "user" + std::to_string(a), forumName(a, f), a == 0 && f < 3 ? "340006" : "0",
                         AttemptKind::first, false, !(a == 0 && f < 3), 130});
    return flush();
}

std::uintmax_t historySize(const fs::path& dir)
{
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto part = fs::file_size(dir / (std::string(historyFileName) + suffix), error);
        if (!error)
            size += part;
    }
    return size;
}

// Wall time of `dovrane ARGS` in milliseconds; negative when it failed.
double timeProgram(const std::vector<std::string>& args, const std::string& now)
{
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<std::string> words{DOVRANE_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::setenv("DOVRANE_TEST_NOW", now.c_str(), 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(126);
        ::execv(DOVRANE_PROGRAM, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = secondsSince(start) * 1000;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The signing of a run of the tasks, from preparing its history (when
// asked) to the summary box, as the one-click command does it.
double timeRun(const std::shared_ptr<AppContext>& context, const std::shared_ptr<test::RecordingWindow>& window,
               const std::vector<SignTask>& tasks, int workers, bool withHistory, double& flushMs)
{
    std::mutex mutex;
    std::condition_variable shown;
    bool done = false;
    window->setMessageAnswerer([&](const test::RecordingWindow::Message&) {
        std::lock_guard lock(mutex);
        done = true;
        shown.notify_all();
    });
    context->signOutcomes = nullptr;
    SignRunner runner;
    if (!runner.reserve())
        return 0;
    const auto start = Clock::now();
    SignRunPlan plan;
    plan.threadCount = workers;
    plan.signTasks = tasks;
    std::unique_ptr<RunHistory> history;
    if (withHistory) {
        history = std::make_unique<RunHistory>(*context, OneClickOptions{});
        history->keepRemaining(plan.signTasks);
        history->attach(static_cast<int>(plan.signTasks.size()));
    }
    runner.start(context, std::move(plan));
    {
        std::unique_lock lock(mutex);
        shown.wait(lock, [&] { return done; });
    }
    const double seconds = secondsSince(start);
    runner.wait();
    const auto flushStart = Clock::now();
    flushRunHistory(*context);
    flushMs = secondsSince(flushStart) * 1000;
    window->setMessageAnswerer(nullptr);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = argv[++i];
    }
    const int days = quick ? 30 : 365;
    char pattern[] = "/tmp/dovrane-history-bench-XXXXXX";
    const fs::path dir = keep.empty() ? fs::path(::mkdtemp(pattern)) : keep;
    fs::create_directories(dir);
    fs::remove(dir / historyFileName);

    // The year, written day by day.
    const auto now = std::chrono::system_clock::now();
    const std::int64_t today = serviceDayOf(now);
    std::size_t attempts = 0;
    const auto writing = Clock::now();
    {
        SignHistory::Opened opened = SignHistory::open(dir, SignHistory::Access::record);
        if (!opened.history) {
            std::fprintf(stderr, "cannot make the history: %s\n", describeHistoryProblem(opened.problem).c_str());
            return 1;
        }
        for (std::int64_t day = today - days + 1; day <= today; ++day)
            if (!writeDay(*opened.history, day, attempts)) {
                std::fprintf(stderr, "writing day %s failed\n", formatServiceDay(day).c_str());
                return 1;
            }
    }
    const double writeSeconds = secondsSince(writing);
    std::printf("history of %d days: %d accounts x %d forums, %zu attempts written in %.1f s (%.0f a second)\n", days,
                accounts, forumsPerAccount, attempts, writeSeconds, double(attempts) / writeSeconds);
    std::printf("  file size: %.1f MB (goal < 200 MB)\n", double(historySize(dir)) / 1e6);

    // `dovrane history --days 30` on it, as a user or a script runs it.
    const std::string nowMillis = std::to_string(toUnixMillis(now));
    for (const bool json : {false, true}) {
        std::vector<double> times;
        for (int i = 0; i < 7; ++i) {
            std::vector<std::string> args{"history", "--days", "30", "--data-dir", dir.string()};
            if (json)
                args.push_back("--json");
            times.push_back(timeProgram(args, nowMillis));
        }
        std::sort(times.begin(), times.end());
        if (times.front() < 0) {
            std::fprintf(stderr, "dovrane history failed\n");
            return 1;
        }
        std::printf("  dovrane history --days 30%s: median %.0f ms, slowest %.0f ms of 7 (goal < 200 ms)\n",
                    json ? " --json" : "", times[3], times.back());
    }

    // What the windows read, on the command queue.
    auto context = std::make_shared<AppContext>();
    context->dataDir = dir;
    const auto logStart = Clock::now();
    const SignLogView view = readSignLogView(*context);
    std::printf("  settings window's log and chart: %.0f ms (%zu bytes of log)\n", secondsSince(logStart) * 1000,
                view.logText.size());
    const auto streakStart = Clock::now();
    const ForumHistoryView forums = readForumHistory(dir, "user0", today);
    std::printf("  my-forums columns of one account: %.0f ms (%zu forums)\n", secondsSince(streakStart) * 1000,
                forums.forums.size());

    // A run of 2,000 forums with and without the history, each twice in turn.
    const int perAccount = quick ? 200 : 1000;
    constexpr int latencyMs = 20;
    constexpr int workers = 16;
    test::FakeForumService service(bench::twoAccountScenario(perAccount, latencyMs));
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    auto window = std::make_shared<test::RecordingWindow>();
    context->events = std::make_shared<dovrane::WindowPresenter>(window);
    context->endpoints = service.endpoints();
    std::vector<SignTask> tasks;
    for (int a = 0; a < 2; ++a)
        for (int f = 0; f < perAccount; ++f)
            tasks.push_back({"forum" + std::to_string(a) + "_" + std::to_string(f), "BDUSS=token" + std::to_string(a),
                             "user" + std::to_string(a)});
    double best[2] = {1e9, 1e9};
    double flushMs = 0;
    for (int round = 0; round < 2; ++round)
        for (const bool withHistory : {false, true}) {
            service.reset();
            double flushed = 0;
            const double seconds = timeRun(context, window, tasks, workers, withHistory, flushed);
            best[withHistory] = std::min(best[withHistory], seconds);
            if (withHistory)
                flushMs = std::max(flushMs, flushed);
        }
    std::printf("run of %zu forums, %d workers, %d ms latency, into the history above:\n", tasks.size(), workers,
                latencyMs);
    std::printf("  without the history %.2f s, with it %.2f s: ratio %.3f (goal <= 1.05); the last batch was written "
                "%.0f ms after the summary\n",
                best[0], best[1], best[1] / best[0], flushMs);
    std::printf("  file size afterwards: %.1f MB\n", double(historySize(dir)) / 1e6);
    if (keep.empty())
        fs::remove_all(dir);
    return 0;
}
