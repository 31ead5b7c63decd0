#pragma once

#include "present/window_presenter.h"
#include "ui/queued_call.h"

#include <QPointer>

#include <atomic>

#include <functional>
#include <memory>

namespace dovrane::ui {

class MainWindow;

// What the window presenter draws, carried to the main window: calls reach
// it on its own thread as queued calls, in the order each thread made them,
// and nothing waits for them. Once the window is gone every call returns at
// once and does nothing.
class WindowBridge final : public WindowView {
public:
    explicit WindowBridge(MainWindow* window);

    // Called by the window as it goes away.
    void detach();

    // Runs `call` on the window's thread with the window, unless it is gone.
    void post(std::function<void(MainWindow&)> call);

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
    void announceNewVersion(const UpdateNotice& notice) override;

private:
    // Taken on the window's thread when the bridge is made.
    const QPointer<MainWindow> window_;
    std::atomic<bool> detached_{false};
};

} // namespace dovrane::ui
