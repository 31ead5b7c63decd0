#pragma once

#include "state/main_window_port.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dovrane::ui {

class MainWindow;
class WakeReceiver;

// The core's way into the main window. Calls may come from any thread; they
// reach the window on its own thread in the order they were made. A call
// from the window's thread first applies what other threads asked before it.
// Message boxes and canvas steps asked from other threads wait until the
// window has handled them. Once the window is gone every call returns at
// once and does nothing, and whoever waits is let go.
class WindowBridge final : public MainWindowPort, public std::enable_shared_from_this<WindowBridge> {
public:
    explicit WindowBridge(MainWindow* window);
    ~WindowBridge() override;

    // Called by the window as it goes away.
    void detach();

    void setStatusPart(int part, const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() override;
    void setProgressLabel(int label, const std::string& text) override;
    void setAccountList(const std::vector<std::string>& userNames) override;
    void slideCanvas(SlideDirection direction) override;
    void beep() override;
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void serveEventsFor(std::chrono::milliseconds duration) override;

    void setWindowSize(int width, int height) override;
    void setCanvasLeft(int left) override;
    void moveAccountList(int left, int top) override;
    LoginForm loginForm() override;
    bool captchaPending() override;
    bool showCaptchaPicture(const std::string& imageBytes) override;
    void clearCaptcha() override;
    void enableCaptchaInput() override;
    void openUrl(const std::string& url) override;
    void closeMainWindow() override;

private:
    using Call = std::function<void(MainWindow&)>;
    struct Pending;

    bool onWindowThread() const;
    // Runs the call on the window's thread, after every call made before it.
    void post(Call call);
    // Like post, but returns only when the call has run (or the window is gone).
    void postAndWait(Call call);
    // Queues a call for the window's thread and asks it to run; nothing once
    // the window has gone. Mutex held.
    std::shared_ptr<Pending> enqueueLocked(Call call);
    // Asks the window's thread to run the next waiting call. Mutex held.
    void scheduleLocked();
    // Runs the oldest waiting call on the window's thread; false when none.
    // Each call is its own event, so a message box that one call opens lets
    // the calls after it go on.
    bool runOne();
    void runSlide(SlideDirection direction);

    // Asked without Qt: a worker may still call after the application is gone.
    const std::thread::id windowThread_;
    WakeReceiver* receiver_ = nullptr; // a child of the window; used only while attached
    std::mutex mutex_;
    std::deque<std::shared_ptr<Pending>> queue_;
    MainWindow* window_ = nullptr;
    bool drainScheduled_ = false;
    std::atomic<int> progressPosition_{0};
};

} // namespace dovrane::ui
