#pragma once

#include "commands/dialog_port.h"
#include "program/main_window_port.h"
#include "ui/window_thread.h"

#include <memory>

namespace dovrane::ui {

class MainWindow;

// The core's way into the main window. Calls reach the window on its own
// thread as queued calls, in the order each thread made them; message boxes
// and the captcha picture wait until the window has handled them. Once the
// window is gone every call returns at once and does nothing.
class WindowBridge final : public MainWindowPort {
public:
    explicit WindowBridge(MainWindow* window);

    // Called by the window as it goes away.
    void detach();

    // The message boxes of commands that run on the command queue.
    DialogPort& dialogs() { return dialogs_; }
    WindowThread& windowThread() { return thread_; }

    void setStatusPart(int part, const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setProgressLabel(int label, const std::string& text) override;
    void setAccountList(const std::vector<std::string>& userNames) override;
    void slideCanvas(SlideDirection direction) override;
    void beep() override;
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void showRunSummary(const std::string& text) override;
    void showNotice(const std::string& text) override;

    void setWindowSize(int width, int height) override;
    void setCanvasLeft(int left) override;
    void moveAccountList(int left, int top) override;
    bool showCaptchaPicture(const std::string& imageBytes) override;
    void clearCaptcha() override;
    void enableCaptchaInput() override;
    void openUrl(const std::string& url) override;
    void closeMainWindow() override;
    // Returns at once: the box leaves the window usable.
    void announceNewVersion(const std::string& text, const std::string& pageUrl) override;

private:
    // Message boxes for the commands, on the window's thread.
    class QueuedDialogs final : public DialogPort {
    public:
        explicit QueuedDialogs(WindowThread& thread)
            : thread_(thread)
        {
        }
        void inform(const std::string& text) override;
        bool ask(const std::string& text, const std::string& caption) override;
        void beep() override;

    private:
        WindowThread& thread_;
    };

    void post(std::function<void(MainWindow&)> call);
    void callAndWait(std::function<void(MainWindow&)> call);

    MainWindow* const window_;
    WindowThread thread_;
    QueuedDialogs dialogs_{thread_};
};

} // namespace dovrane::ui
