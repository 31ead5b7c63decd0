#pragma once

#include <functional>

namespace dovrane::cli {

// Ctrl-C (SIGINT), the service manager's stop (SIGTERM) and a closed
// terminal or session (SIGHUP) only note the signal and wake whoever waits
// in waitForEndOrStop; blocking reads on the main thread return early (no
// SA_RESTART).
void installInterruptHandlers();

// The signal that asked the command to stop, or 0.
int interruptSignal();

// The exit status of a command stopped by a signal: 128 + its number, and
// for SIGHUP that of SIGTERM.
int interruptedStatus();

// Tells waitForEndOrStop that the work it waits for has ended. Any thread.
class WorkEnd final {
public:
    WorkEnd();
    ~WorkEnd();
    WorkEnd(const WorkEnd&) = delete;
    WorkEnd& operator=(const WorkEnd&) = delete;

    void signal();
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// Blocks the calling thread until `end` is signalled (true) or a stop
// signal comes (false). No polling: both wake the same poll(2).
bool waitForEndOrStop(const WorkEnd& end);

// Runs the work on a thread of its own and waits for it or for a stop
// signal. The signals are blocked on that thread and every thread it
// starts, so they always reach the caller. On a stop signal the work's
// cancel flag is set (its requests end at once) and `onStop` runs, then
// the thread is joined. True when the work finished by itself.
bool runInterruptibly(const std::function<void()>& work, const std::function<void()>& onStop = {});

} // namespace dovrane::cli
