#include "ui/window_thread.h"

namespace dovrane::ui {

WindowThread::WindowThread(QObject* context)
    : windowThread_(std::this_thread::get_id())
    , context_(context)
{
}

bool WindowThread::onWindowThread() const
{
    return std::this_thread::get_id() == windowThread_;
}

void WindowThread::post(std::function<void()> call)
{
    std::lock_guard lock(mutex_);
    if (!context_)
        return;
    // Qt drops a queued call whose context object is gone; close() stops the
    // ones queued before the window went.
    QMetaObject::invokeMethod(
        context_.data(),
        [this, call = std::move(call)] {
            {
                std::lock_guard guard(mutex_);
                if (!context_)
                    return;
            }
            call();
        },
        Qt::QueuedConnection);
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
        if (!context_)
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
    {
        std::lock_guard lock(mutex_);
        context_.clear();
        for (const auto& waiter : waiting_)
            waiter->done = true;
    }
    finished_.notify_all();
}

} // namespace dovrane::ui
