// Peak memory of `dovrane sign` when the service (or anything on the path to
// it) answers with huge replies: 60 MB on one endpoint after the other, then
// on every endpoint at once, with and without a Content-Length, with 64
// workers (the most the settings allow) over 4 accounts of 64 forums. The
// peak is the child's maximum resident set as wait4(2) reports it (what
// /usr/bin/time -v prints). The goal: under 100 MB whatever comes back.
//
//   reply_memory_bench [--workers N] [--program PATH] [--only TEXT]
//
// --program runs another build of dovrane (an older one, for figures from
// before); --workers fewer workers (an older build may need far more
// memory); --only the cases whose name holds TEXT.

#include "bench_scenarios.h"
#include "store/settings_file.h"
#include "support/fake_forum_service.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int accounts = 4;
constexpr int forumsPerAccount = 64;
constexpr long long replyBytes = 60'000'000;

struct Case {
    const char* name;
    std::vector<const char*> paths; // endpoints whose replies are huge
    bool withLength;
};

struct Figures {
    double peakMiB = 0;
    double seconds = 0;
    int status = -1;
    std::size_t signRequests = 0;
};

std::string hugeFaults(const Case& c)
{
    std::string json = "\"faults\": [";
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        json += std::string(i ? "," : "") + "{\"path\": \"" + c.paths[i] + "\", \"action\": \"huge\", \"bytes\": "
            + std::to_string(replyBytes) + ", \"length\": " + (c.withLength ? "1" : "0") + "}";
    }
    return json + "],";
}

Figures runCase(const Case& c, const std::string& program, int workers)
{
    Figures figures;
    dovrane::test::FakeForumService service(
        dovrane::bench::accountsScenario(accounts, forumsPerAccount, 0, 0, hugeFaults(c)));
    if (!service.started())
        return figures;
    char pattern[] = "/tmp/dovrane-memory-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    const std::filesystem::path data = home / "data";
    std::filesystem::create_directories(data);
    {
        std::ofstream accountFile(data / "Sign_User.dat");
        for (int a = 0; a < accounts; ++a)
            accountFile << "user" << a << "||BDUSS=token" << a << "-!!-";
    }
    if (!dovrane::saveSettings(data, false, true, false, workers, "Sign_Tieba.txt"))
        return figures;

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string endpoints = "DOVRANE_TEST_ENDPOINTS=" + service.host();
        const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
        const std::string homeVar = "HOME=" + home.string();
        char* env[] = {const_cast<char*>(endpoints.c_str()), const_cast<char*>(config.c_str()),
                       const_cast<char*>(homeVar.c_str()), nullptr};
        const std::string dataDir = data.string();
        char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("sign"),
                        const_cast<char*>("--data-dir"), const_cast<char*>(dataDir.c_str()), nullptr};
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execve(program.c_str(), args, env);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.peakMiB = usage.ru_maxrss / 1024.0;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    figures.signRequests = service.requestsTo("/c/c/forum/sign").size();
    std::filesystem::remove_all(home);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = DOVRANE_PROGRAM;
    int workers = 64;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--workers") == 0)
            workers = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    const char* const tbs = "/dc/common/tbs";
    const char* const sign = "/c/c/forum/sign";
    const char* const page = "/f/like/mylike";
    const char* const session = "/?";
    const std::vector<Case> cases = {
        {"no huge reply", {}, true},
        {"tbs", {tbs}, true},
        {"sign", {sign}, true},
        {"liked-forum page", {page}, true},
        {"session check", {session}, true},
        {"every endpoint", {tbs, sign, page, session}, true},
        {"every endpoint, no length", {tbs, sign, page, session}, false},
    };
    std::printf("dovrane sign, %d accounts of %d forums, %d workers, 60 MB replies (%s)\n", accounts,
                forumsPerAccount, workers, program.c_str());
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        const Figures figures = runCase(c, program, workers);
        std::printf("  %-28s peak RSS %8.1f MiB  %6.1f s  exit %4d  %4zu sign requests\n", c.name, figures.peakMiB,
                    figures.seconds, figures.status, figures.signRequests);
        std::fflush(stdout);
    }
    return 0;
}
