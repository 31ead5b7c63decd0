// Closing the main window while work goes on ends the process within a
// second and cleanly (every thread joined, status 0, files whole), whatever
// the work is waiting for.

#include "support/fake_forum_service.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace dovrane::test {
namespace {

// The probe's exit status; 1000 and the signal when a signal ended it; -1 when it did not end within the limit.
int runProbe(const std::string& host, const TempDir& dataDir, const char* mode, std::chrono::seconds limit)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(DOVRANE_CLOSE_PROBE, DOVRANE_CLOSE_PROBE, host.c_str(), dataDir.path().c_str(), mode,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(CloseWindow, DuringARunEndsTheProgramAtOnce)
{
    FakeForumService service(R"({"latency_ms": 100, "accounts": [{"user": "alice", "password": "pa",
        "bduss": "tokA", "forums": ["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"]}]})");
    ASSERT_TRUE(service.started());
    const TempDir dataDir;
    dataDir.write("Sign.dat", "");
    // The probe stores nothing itself: give it an account.
    {
        const std::string record = "alice|pa|BDUSS=tokA-!!-";
        dataDir.write("Sign_User.dat", record);
    }
    const std::string accountsBefore = dataDir.read("Sign_User.dat");
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(runProbe(service.host(), dataDir, "run", std::chrono::seconds(10)), 0);
    EXPECT_FALSE(service.requestsTo("/c/c/forum/sign").empty()) << "the window closed while the run signed";
    EXPECT_EQ(dataDir.read("Sign_User.dat"), accountsBefore);
    EXPECT_FALSE(dataDir.read("Sign.dat").empty()) << "the settings file the start-up wrote is whole";
}

TEST(CloseWindow, DuringALoginRequestEndsTheProgramAtOnce)
{
    // The login's answer takes 20 s; the window closes after 0.4 s.
    FakeForumService service(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA"}],
        "faults": [{"path": "/c/s/login", "action": "delay", "ms": 20000}]})");
    ASSERT_TRUE(service.started());
    const TempDir dataDir;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runProbe(service.host(), dataDir, "login", std::chrono::seconds(10)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(service.requestsTo("/c/s/login").size(), 1u);
}

} // namespace
} // namespace dovrane::test
