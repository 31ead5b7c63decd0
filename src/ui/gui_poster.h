#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace dovrane::ui {

// Wakes its owner's thread by a queued call of a named slot: the work itself
// stays in a queue of ours, behind our own lock, so nothing made on another
// thread travels inside Qt's event.
class WakeReceiver final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WakeReceiver)

public:
    WakeReceiver(QObject* owner, std::function<void()> onWake)
        : QObject(owner)
        , onWake_(std::move(onWake))
    {
    }

    // Any thread.
    void wakeSoon() { QMetaObject::invokeMethod(this, "wake", Qt::QueuedConnection); }

    Q_INVOKABLE void wake() { onWake_(); }

private:
    std::function<void()> onWake_;
};

// Hands work from any thread to the thread of a window, for as long as the
// window lives. The window detaches it as it goes; later posts are dropped,
// and none of them touches Qt after that.
class GuiPoster {
public:
    explicit GuiPoster(QObject* window)
        : receiver_(new WakeReceiver(window, [this] { runPending(); }))
    {
    }

    void post(std::function<void()> work)
    {
        std::lock_guard lock(mutex_);
        if (!receiver_)
            return;
        pending_.push_back(std::move(work));
        receiver_->wakeSoon();
    }

    void detach()
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        pending_.clear();
    }

private:
    // On the window's thread, while the window (and so this poster) lives.
    void runPending()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() || !receiver_)
                    return;
                work = std::move(pending_.front());
                pending_.pop_front();
            }
            work();
        }
    }

    std::mutex mutex_;
    WakeReceiver* receiver_; // a child of the window
    std::deque<std::function<void()>> pending_;
};

} // namespace dovrane::ui
