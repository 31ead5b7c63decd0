// `dovrane sign` as a process: T = 2000 forums (five accounts of 400) with
// 16 workers against the fake forum service at 20 ms latency per request.
// Prints the wall time of the whole command and of its signing phase (from
// the end of the listing, which the program reports on standard error, to
// the process's end) against the ideal: the session checks side by side
// (one round trip), the accounts' liked pages listed side by side (each
// account's pages one after the other), then ceil(T/N) x (20 ms + 100 ms)
// and one tbs. And the process's peak memory.
//
//   cli_sign_bench [--quick]    (--quick: 400 forums)

#include "bench_scenarios.h"
#include "store/settings_file.h"
#include "support/fake_forum_service.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int latencyMs = 20;
constexpr int pauseMs = 100;
constexpr int workers = 16;
// What the program writes on standard error when the listing is done: "获取贴吧完毕..." in UTF-8.
constexpr char listingDone[] = "\xE8\x8E\xB7\xE5\x8F\x96\xE8\xB4\xB4\xE5\x90\xA7\xE5\xAE\x8C\xE6\xAF\x95";

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    constexpr int accounts = 5;
    constexpr int perPage = 20; // the fake's liked pages
    const int forumsPerAccount = quick ? 80 : 400;
    const int total = accounts * forumsPerAccount;

    dovrane::test::FakeForumService service(
        dovrane::bench::accountsScenario(accounts, forumsPerAccount, latencyMs));
    if (!service.started()) {
        std::fprintf(stderr, "the fake forum service did not start\n");
        return 1;
    }
    char pattern[] = "/tmp/dovrane-cli-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    const std::filesystem::path data = home / "data";
    std::filesystem::create_directories(data);
    {
        std::ofstream accountFile(data / "Sign_User.dat");
        for (int a = 0; a < accounts; ++a)
            accountFile << "user" << a << "||BDUSS=token" << a << "-!!-";
    }
    if (!dovrane::saveSettings(data, false, true, false, workers, "Sign_Tieba.txt"))
        return 1;

    int errPipe[2];
    if (::pipe(errPipe) != 0)
        return 1;
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        const std::string endpoints = "DOVRANE_TEST_ENDPOINTS=" + service.host();
        const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
        const std::string homeVar = "HOME=" + home.string();
        char* env[] = {const_cast<char*>(endpoints.c_str()), const_cast<char*>(config.c_str()),
                       const_cast<char*>(homeVar.c_str()), nullptr};
        const std::string dataDir = data.string();
        char* args[] = {const_cast<char*>(DOVRANE_PROGRAM), const_cast<char*>("sign"),
                        const_cast<char*>("--data-dir"), const_cast<char*>(dataDir.c_str()), nullptr};
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::execve(DOVRANE_PROGRAM, args, env);
        ::_exit(127);
    }
    ::close(errPipe[1]);
    std::string err;
    Clock::time_point signingStart{};
    char buffer[4096];
    for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(got));
        if (signingStart == Clock::time_point{} && err.find(listingDone) != std::string::npos)
            signingStart = Clock::now();
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const auto end = Clock::now();
    std::filesystem::remove_all(home);

    const int pagesPerAccount = (forumsPerAccount + perPage - 1) / perPage + 1; // the last one is empty
    const double signingIdeal = (std::ceil(double(total) / workers) * (latencyMs + pauseMs) + latencyMs) / 1000.0;
    const double wholeIdeal = signingIdeal + (latencyMs + pagesPerAccount * latencyMs) / 1000.0;
    const double whole = std::chrono::duration<double>(end - start).count();
    const double signing = std::chrono::duration<double>(end - signingStart).count();
    std::printf("dovrane sign: T = %d forums over %d accounts, N = %d workers, L = %d ms; exit status %d\n", total,
                accounts, workers, latencyMs, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("  signing: ideal ceil(T/N) x (L + 100 ms) + L = %.2f s, took %.2f s, ratio %.3f\n", signingIdeal,
                signing, signing / signingIdeal);
    std::printf("  whole command: ideal %.2f s (one session check round, %d pages per account side by side),"
                " took %.2f s, ratio %.3f (goal <= 1.05)\n",
                wholeIdeal, pagesPerAccount, whole, whole / wholeIdeal);
    std::printf("  peak memory (max RSS) %.1f MiB\n", usage.ru_maxrss / 1024.0);
    std::printf("  sign requests the service received: %zu\n", service.requestsTo("/c/c/forum/sign").size());
    return 0;
}
