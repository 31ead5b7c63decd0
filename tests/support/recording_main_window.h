#pragma once

#include "commands/login_flow.h"
#include "present/run_texts.h"
#include "support/recording_window.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrane::test {

// The main window as the tests see it: what the presenter draws (base) and
// a login panel a test can fill, which takes a login's outcome the way the
// window does.
class RecordingMainWindow final {
public:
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

    // How the window takes a login's outcome (on its own thread there).
    void apply(const LoginOutcome& outcome)
    {
        if (outcome.answeredCaptcha)
            clearCaptcha();
        switch (outcome.step) {
        case LoginStep::captchaAsked:
            enableCaptchaInput();
            showCaptchaPicture(outcome.captchaImage);
            return;
        case LoginStep::refused:
            if (outcome.newCaptcha) {
                enableCaptchaInput();
                showCaptchaPicture(outcome.captchaImage);
            }
            base->showMessage(loginRefusedText(outcome.reason), messageCaption, MessageIcon::none);
            return;
        case LoginStep::cancelled:
            return;
        case LoginStep::loggedIn:
            break;
        }
        if (outcome.saveFailure)
            base->showMessage(accountSaveFailureText(outcome.saveFailure, AccountSaveAction::store), messageCaption,
                              MessageIcon::none);
        if (!outcome.updatedStored)
            base->slideCanvas(SlideDirection::hideLoginPanel);
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // What the presenter drew.
    std::shared_ptr<RecordingWindow> base = std::make_shared<RecordingWindow>();
    // The login panel; tests write it before a click.
    LoginForm form;
    std::string captchaPicture;
    bool captchaInputEnabled = false;

private:
    void showCaptchaPicture(const std::string& imageBytes)
    {
        // A PNG, as the fake service sends; anything else is no picture.
        const bool picture = imageBytes.starts_with("\x89PNG\r\n\x1a\n");
        std::lock_guard lock(mutex_);
        captchaPicture = picture ? imageBytes : std::string();
        events_.push_back(picture ? "captchaShown" : "captchaRefused");
    }
    void clearCaptcha()
    {
        std::lock_guard lock(mutex_);
        captchaPicture.clear();
        form.captchaAnswer.clear();
        events_.push_back("captchaCleared");
    }
    void enableCaptchaInput()
    {
        std::lock_guard lock(mutex_);
        captchaInputEnabled = true;
        form.captchaAnswer.clear();
        events_.push_back("captchaInputEnabled");
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace dovrane::test
