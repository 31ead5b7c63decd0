#include "ui/window_thread.h"

namespace dovrane::ui {

WindowThread::WindowThread(QObject* context)
    : windowThread_(std::this_thread::get_id())
    , wake_(new WindowThreadWake(context, [this] { runPending(); }))
{
}

bool WindowThread::onWindowThread() const
{
    return std::this_thread::get_id() == windowThread_;
}

void WindowThread::post(std::function<void()> call)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    pending_.push_back(std::move(call));
    if (!wakeQueued_) {
        wakeQueued_ = true;
        wake_->wakeSoon();
    }
}

void WindowThread::runPending()
{
    {
        std::lock_guard lock(mutex_);
        wakeQueued_ = false;
    }
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (!open_ || pending_.empty())
                return;
            call = std::move(pending_.front());
            pending_.pop_front();
            // Should this call open a message box, the box's own loop runs
            // the calls after it.
            if (!pending_.empty() && !wakeQueued_) {
                wakeQueued_ = true;
                wake_->wakeSoon();
            }
        }
        call();
    }
}

void WindowThread::callAndWait(std::function<void()> call)
{
    if (onWindowThread()) {
        call();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return;
        waiting_.insert(waiter);
    }
    post([this, waiter, call = std::move(call)] {
        call();
        finish(waiter);
    });
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return waiter->done; });
    waiting_.erase(waiter);
}

void WindowThread::finish(const std::shared_ptr<Waiter>& waiter)
{
    {
        std::lock_guard lock(mutex_);
        waiter->done = true;
    }
    finished_.notify_all();
}

void WindowThread::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        dropped.swap(pending_);
        for (const auto& waiter : waiting_)
            waiter->done = true;
    }
    finished_.notify_all();
    // Dropped outside the lock: a call may hold things whose release takes it.
    dropped.clear();
}

} // namespace dovrane::ui
