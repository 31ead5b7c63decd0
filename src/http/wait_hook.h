#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dovrane {

using WaitClock = std::chrono::steady_clock;

// A one-shot event that one thread sets and another waits for.
class CompletionSignal {
public:
    CompletionSignal() = default;
    CompletionSignal(const CompletionSignal&) = delete;
    CompletionSignal& operator=(const CompletionSignal&) = delete;

    // Sets the signal and runs the waker, if one is installed. Any thread.
    void set();
    bool isSet() const;
    // A plain wait; true when the signal is set.
    bool waitUntil(WaitClock::time_point deadline) const;

    // A waiter that sleeps somewhere else (an event loop) installs a waker so
    // that set() can wake it. The waker runs on the setting thread while the
    // signal's lock is held: it must only post a wake-up, never block. Once
    // setWaker(nullptr) has returned, the old waker is never called again.
    void setWaker(std::function<void()> waker);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
    std::function<void()> waker_;
};

// How a thread waits for work done on another thread. A thread that runs an
// event loop (the user-interface thread) installs a hook that keeps serving
// its events during the wait; every other thread waits plainly.
class WaitHook {
public:
    virtual ~WaitHook() = default;

    // Returns once `signal` is set or `deadline` has passed; it may also return
    // earlier, after it served events, and the caller then waits again. Serves
    // the events pending for the calling thread at least once before it
    // returns, also when the deadline has already passed.
    virtual void wait(CompletionSignal& signal, WaitClock::time_point deadline) = 0;
};

// The calling thread's hook: the installed one, or a plain wait.
WaitHook& currentWaitHook();

// Installs a hook for the calling thread (nullptr: back to the plain wait)
// and returns the one it replaces. The hook must outlive its installation.
WaitHook* installWaitHook(WaitHook* hook);

// Installs a hook for the calling thread for the life of the object.
class ScopedWaitHook {
public:
    explicit ScopedWaitHook(WaitHook& hook)
        : previous_(installWaitHook(&hook))
    {
    }
    ~ScopedWaitHook() { installWaitHook(previous_); }
    ScopedWaitHook(const ScopedWaitHook&) = delete;
    ScopedWaitHook& operator=(const ScopedWaitHook&) = delete;

private:
    WaitHook* previous_;
};

// Waits for the given time through the calling thread's hook, so a thread
// with windows keeps serving them meanwhile.
void waitServingEvents(std::chrono::milliseconds duration);

} // namespace dovrane
