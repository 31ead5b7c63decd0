#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace dovrane::ui {

// Wakes the window's thread by a queued call of a named slot. The calls
// themselves wait in WindowThread's own queue, behind its own lock, so that
// nothing made on another thread travels inside Qt's event.
class WindowThreadWake final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowThreadWake)

public:
    WindowThreadWake(QObject* context, std::function<void()> onWake)
        : QObject(context)
        , onWake_(std::move(onWake))
    {
    }
    // Any thread.
    void wakeSoon() { QMetaObject::invokeMethod(this, "wake", Qt::QueuedConnection); }
    Q_INVOKABLE void wake() { onWake_(); }

private:
    std::function<void()> onWake_;
};

// How the core's threads reach the window's thread: every call is queued and
// runs there by a queued call (QMetaObject::invokeMethod), in the order the
// calls were made; a message box that one call opens lets the calls after it
// go on. Once close() has run (the window
// is going away) no call runs any more, and whoever waits for one is let go,
// so a thread that waits on the window can always be joined.
class WindowThread final {
public:
    explicit WindowThread(QObject* context);
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Queues the call; returns at once.
    void post(std::function<void()> call);
    // Runs the call and returns when it has run, or at once when the window
    // has gone. On the window's own thread it runs directly.
    void callAndWait(std::function<void()> call);
    bool onWindowThread() const;

    // On the window's thread, as it goes away.
    void close();

private:
    struct Waiter {
        bool done = false;
    };
    // On the window's thread: runs the calls waiting, oldest first.
    void runPending();
    void finish(const std::shared_ptr<Waiter>& waiter);

    const std::thread::id windowThread_;
    std::mutex mutex_;
    std::condition_variable finished_;
    WindowThreadWake* wake_; // a child of the context; used only while open
    bool open_ = true;
    bool wakeQueued_ = false;
    std::deque<std::function<void()>> pending_;
    std::set<std::shared_ptr<Waiter>> waiting_;
};

} // namespace dovrane::ui
