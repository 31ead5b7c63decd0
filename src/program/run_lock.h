#pragma once

#include <filesystem>

namespace dovrane {

// The lock file of the sign run, in the data directory. The window and the
// command line both take it for the length of a run, so that two processes
// never sign on one data directory at once. It is apart from the lock that
// keeps a second window from opening (the same kind of lock on another
// file): a timer's run may go ahead while the window is open and idle.
inline constexpr char runLockFileName[] = "Sign_Run.lock";

// An exclusive advisory lock (flock) on a file, held while the object holds
// it. The kernel drops the lock when the process ends, however it ends, so a
// killed run never leaves a stale lock behind; the file itself stays.
class RunLock final {
public:
    enum class Result {
        acquired,
        heldElsewhere, // another holder (process or open file) has it
        unavailable, // the file cannot be opened or locked at all
    };

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;

    // Creates the file (owner-only) when needed and tries to lock it without waiting.
    Result tryAcquire(const std::filesystem::path& file);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

} // namespace dovrane
