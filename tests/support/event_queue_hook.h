#pragma once

#include "http/wait_hook.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace dovrane::test {

// A wait hook that stands in for a window event loop: tasks posted from any
// thread run on the waiting thread while it waits. Records the deadline of
// every wait pass.
class EventQueueHook final : public WaitHook {
public:
    void post(std::function<void()> task)
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        changed_.notify_all();
    }

    // One pass, as a window message wait does it: serve what is pending, sleep
    // until the signal, a posted task or the deadline, serve what came.
    void wait(CompletionSignal& signal, WaitClock::time_point deadline) override
    {
        {
            std::lock_guard lock(mutex_);
            deadlines_.push_back(deadline);
            woken_ = false;
        }
        // The waker takes this hook's lock under the signal's: never ask the
        // signal anything while holding this hook's lock.
        signal.setWaker([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            changed_.notify_all();
        });
        const bool done = signal.isSet();
        runPending();
        if (!done) {
            std::unique_lock lock(mutex_);
            changed_.wait_until(lock, deadline, [this] { return woken_ || !tasks_.empty(); });
        }
        signal.setWaker(nullptr);
        runPending();
    }

    // Runs the tasks posted so far on the calling thread.
    void runPending()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            std::lock_guard lock(mutex_);
            ++tasksRun_;
        }
    }

    std::vector<WaitClock::time_point> deadlines() const
    {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }
    int tasksRun() const
    {
        std::lock_guard lock(mutex_);
        return tasksRun_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<WaitClock::time_point> deadlines_;
    bool woken_ = false;
    int tasksRun_ = 0;
};

} // namespace dovrane::test
