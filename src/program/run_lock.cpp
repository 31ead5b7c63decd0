#include "program/run_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovrane {

RunLock::~RunLock()
{
    release();
}

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

RunLock& RunLock::operator=(RunLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RunLock::Result RunLock::tryAcquire(const std::filesystem::path& file)
{
    release();
    // Close-on-exec: a child process must not keep the run locked after we end.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::unavailable;
    int status = 0;
    do {
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::heldElsewhere : Result::unavailable;
    }
    fd_ = fd;
    return Result::acquired;
}

void RunLock::release()
{
    // Closing the only descriptor of the open file drops its flock.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

} // namespace dovrane
