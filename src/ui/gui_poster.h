#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace dovrane::ui {

// Hands work from any thread to the thread of a window, for as long as the
// window lives. The window detaches it as it goes; later posts are dropped,
// and none of them touches Qt after that.
class GuiPoster {
public:
    explicit GuiPoster(QObject* window)
        : receiver_(new QObject(window))
    {
    }

    void post(std::function<void()> work)
    {
        std::lock_guard lock(mutex_);
        if (receiver_)
            QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
    }

    void detach()
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* receiver_; // a child of the window
};

} // namespace dovrane::ui
