// The advisory file lock that keeps a second sign run (and a second window)
// off one data directory.

#include "program/run_lock.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace dovrane {
namespace {

TEST(RunLock, ASecondHolderIsRefusedUntilTheFirstLetsGo)
{
    const test::TempDir dir;
    const auto file = dir / runLockFileName;
    RunLock first;
    RunLock second;
    ASSERT_EQ(first.tryAcquire(file), RunLock::Result::acquired);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.tryAcquire(file), RunLock::Result::heldElsewhere);
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_EQ(second.tryAcquire(file), RunLock::Result::acquired);
    // Moving the lock moves the holding, not a copy of it.
    RunLock moved = std::move(second);
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(first.tryAcquire(file), RunLock::Result::heldElsewhere);
}

TEST(RunLock, AKilledHolderLeavesNoStaleLock)
{
    const test::TempDir dir;
    const auto file = dir / runLockFileName;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunLock lock;
        const char answer = lock.tryAcquire(file) == RunLock::Result::acquired ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    RunLock mine;
    EXPECT_EQ(mine.tryAcquire(file), RunLock::Result::heldElsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mine.tryAcquire(file), RunLock::Result::acquired);
}

TEST(RunLock, ADirectoryThatCannotHoldTheFileIsUnavailable)
{
    const test::TempDir dir;
    RunLock lock;
    EXPECT_EQ(lock.tryAcquire(dir / "missing" / runLockFileName), RunLock::Result::unavailable);
    EXPECT_FALSE(lock.held());
}

} // namespace
} // namespace dovrane
