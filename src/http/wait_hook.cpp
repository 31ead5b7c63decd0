#include "http/wait_hook.h"

namespace dovrane {
namespace {

// A thread without an event loop has no events to serve.
class PlainWaitHook final : public WaitHook {
public:
    void wait(CompletionSignal& signal, WaitClock::time_point deadline) override
    {
        signal.waitUntil(deadline);
    }
};

thread_local WaitHook* installedHook = nullptr;

} // namespace

void CompletionSignal::set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    if (waker_)
        waker_();
    changed_.notify_all();
}

bool CompletionSignal::isSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool CompletionSignal::waitUntil(WaitClock::time_point deadline) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return set_; });
}

void CompletionSignal::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

WaitHook& currentWaitHook()
{
    static PlainWaitHook plain;
    return installedHook ? *installedHook : plain;
}

WaitHook* installWaitHook(WaitHook* hook)
{
    WaitHook* previous = installedHook;
    installedHook = hook;
    return previous;
}

void waitServingEvents(std::chrono::milliseconds duration)
{
    const auto deadline = WaitClock::now() + duration;
    CompletionSignal never;
    WaitHook& hook = currentWaitHook();
    do {
        hook.wait(never, deadline);
    } while (WaitClock::now() < deadline);
}

} // namespace dovrane
