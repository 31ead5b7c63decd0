#pragma once

#include "program/window_port.h"

#include <string>

namespace dovrane {

// What the login panel holds when the login button is clicked.
struct LoginForm {
    std::string userName;
    std::string password;
    std::string captchaAnswer;
    bool rememberPassword = false;
};

// The main window beyond what a sign run writes: its shape, the login panel
// and the calls of the update check. Calls come from the command queue's
// thread, like WindowPort's; what the login panel holds is read by the
// window itself when the login button is clicked.
class MainWindowPort : public WindowPort {
public:
    virtual void setWindowSize(int width, int height) = 0;
    virtual void setCanvasLeft(int left) = 0;
    virtual void moveAccountList(int left, int top) = 0;

    // Puts the bytes into the captcha picture box. Bytes that are no picture
    // (a time-out text, an error page) leave the box empty: false.
    virtual bool showCaptchaPicture(const std::string& imageBytes) = 0;
    // Empties the picture box and the captcha answer box.
    virtual void clearCaptcha() = 0;
    // Enables the captcha answer box and empties it.
    virtual void enableCaptchaInput() = 0;

    // Shows a web address in the user's browser.
    virtual void openUrl(const std::string& url) = 0;
    // Closes the main window, which ends the program.
    virtual void closeMainWindow() = 0;

    // A newer version (its number, empty when the page named none plainly)
    // and its download page: the window decides whether to tell the user,
    // and how. Returns at once.
    virtual void announceNewVersion(const std::string& newVersion, const std::string& pageUrl) = 0;
};

} // namespace dovrane
