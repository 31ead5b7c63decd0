#include "cli/interrupt.h"

#include "http/cancellation.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace dovrane::cli {
namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Written by the handler (write is safe in a handler), read by waitForEndOrStop.
int signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int signalNumber)
{
    const int savedErrno = errno;
    caughtSignal.store(signalNumber);
    if (signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

bool makePipe(int (&fds)[2])
{
    return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

} // namespace

void installInterruptHandlers()
{
    if (signalPipe[0] < 0 && !makePipe(signalPipe))
        signalPipe[0] = signalPipe[1] = -1;
    struct sigaction action { };
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int interruptSignal()
{
    return caughtSignal.load();
}

int interruptedStatus()
{
    // A closed terminal or session stops the command as the service
    // manager's stop does, with the same status.
    const int signalNumber = caughtSignal.load();
    return 128 + (signalNumber == SIGHUP ? SIGTERM : signalNumber);
}

WorkEnd::WorkEnd()
{
    if (!makePipe(fds_))
        fds_[0] = fds_[1] = -1;
}

WorkEnd::~WorkEnd()
{
    for (const int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void WorkEnd::signal()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fds_[1], &byte, 1);
}

bool waitForEndOrStop(const WorkEnd& end)
{
    for (;;) {
        if (interruptSignal() != 0)
            return false;
        pollfd fds[2] = {{end.fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, signalPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            return true; // cannot wait: treat as ended, the caller joins anyway
        if (interruptSignal() != 0)
            return false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0)
            return true;
    }
}

bool runInterruptibly(const std::function<void()>& work, const std::function<void()>& onStop)
{
    WorkEnd end;
    std::atomic<bool> cancel{false};
    sigset_t stopSignals;
    sigset_t previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    std::thread thread([&] {
        {
            const ScopedCancelFlag installed(cancel);
            work();
        }
        end.signal();
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    const bool finished = waitForEndOrStop(end);
    if (!finished) {
        cancel.store(true);
        if (onStop)
            onStop();
    }
    thread.join();
    return finished;
}

} // namespace dovrane::cli
