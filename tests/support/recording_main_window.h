#pragma once

#include "program/main_window_port.h"
#include "support/recording_window.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrane::test {

// A MainWindowPort that records, like RecordingWindow (which it uses for
// everything a sign run writes), and holds a login panel a test can fill.
class RecordingMainWindow final : public MainWindowPort {
public:
    void setStatusPart(int part, const std::string& text) override { base->setStatusPart(part, text); }
    void setProgressMaximum(int maximum) override { base->setProgressMaximum(maximum); }
    void setProgressPosition(int position) override { base->setProgressPosition(position); }
    void setProgressLabel(int label, const std::string& text) override { base->setProgressLabel(label, text); }
    void setAccountList(const std::vector<std::string>& userNames) override { base->setAccountList(userNames); }
    void slideCanvas(SlideDirection direction) override { base->slideCanvas(direction); }
    void beep() override { base->beep(); }
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        base->showMessage(text, caption, icon);
    }
    void showRunSummary(const std::string& text) override { base->showRunSummary(text); }

    void setWindowSize(int width, int height) override
    {
        record("size:" + std::to_string(width) + "x" + std::to_string(height));
    }
    void setCanvasLeft(int left) override { record("canvasLeft:" + std::to_string(left)); }
    void moveAccountList(int left, int top) override
    {
        record("accountListAt:" + std::to_string(left) + "," + std::to_string(top));
    }
    // What the window reads from its login panel when the button is clicked.
    LoginForm loginForm() const
    {
        std::lock_guard lock(mutex_);
        return form;
    }
    bool captchaPending() const
    {
        std::lock_guard lock(mutex_);
        return !captchaPicture.empty();
    }
    bool showCaptchaPicture(const std::string& imageBytes) override
    {
        // A PNG, as the fake service sends; anything else is no picture.
        const bool picture = imageBytes.starts_with("\x89PNG\r\n\x1a\n");
        std::lock_guard lock(mutex_);
        captchaPicture = picture ? imageBytes : std::string();
        events_.push_back(picture ? "captchaShown" : "captchaRefused");
        return picture;
    }
    void clearCaptcha() override
    {
        std::lock_guard lock(mutex_);
        captchaPicture.clear();
        form.captchaAnswer.clear();
        events_.push_back("captchaCleared");
    }
    void enableCaptchaInput() override
    {
        std::lock_guard lock(mutex_);
        captchaInputEnabled = true;
        form.captchaAnswer.clear();
        events_.push_back("captchaInputEnabled");
    }
    void openUrl(const std::string& url) override { record("open:" + url); }
    void closeMainWindow() override { record("close"); }
    void announceNewVersion(const std::string& newVersion, const std::string& pageUrl) override
    {
        record("newVersion:" + newVersion + " " + pageUrl);
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // What the core wrote through the WindowPort part.
    std::shared_ptr<RecordingWindow> base = std::make_shared<RecordingWindow>();
    // The login panel; tests write it before a click. Guarded by the lock
    // only against the calls above.
    LoginForm form;
    std::string captchaPicture;
    bool captchaInputEnabled = false;

private:
    void record(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace dovrane::test
