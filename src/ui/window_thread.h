#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace dovrane::ui {

// How the core's threads reach the window's thread: every call is a queued
// call (QMetaObject::invokeMethod) on the window's context object, so calls
// made by one thread run in the order they were made. Once close() has run
// (the window is going away) no call runs any more, and whoever waits for
// one is let go, so a thread that waits on the window can always be joined.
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
    void finish(const std::shared_ptr<Waiter>& waiter);

    const std::thread::id windowThread_;
    std::mutex mutex_;
    std::condition_variable finished_;
    QPointer<QObject> context_; // null once closed
    std::set<std::shared_ptr<Waiter>> waiting_;
};

} // namespace dovrane::ui
