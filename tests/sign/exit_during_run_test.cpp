// A process that ends while a sign run goes on ends cleanly.

#include "support/fake_forum_service.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace dovrane {
namespace {

TEST(ExitDuringRun, ReturningFromMainWhileWorkersSignEndsWithStatusZero)
{
    test::FakeForumService service(R"({
      "latency_ms": 150,
      "accounts": [{"user": "alice", "bduss": "tokenAlice",
                    "forums": ["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"]}]
    })");
    ASSERT_TRUE(service.started());
    const test::TempDir dataDir;

    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(DOVRANE_EXIT_PROBE, DOVRANE_EXIT_PROBE, service.host().c_str(), dataDir.path().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // 400 ms of signing, then the cancel and the joins: well within a second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
        ASSERT_TRUE(WIFEXITED(status)) << "the probe died by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The workers were signing when the probes left.
    EXPECT_FALSE(service.requestsTo("/c/c/forum/sign").empty());
}

} // namespace
} // namespace dovrane
