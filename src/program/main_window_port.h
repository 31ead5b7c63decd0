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

    // A new version: says `text` in a box, then opens `pageUrl` and closes
    // the main window. A window that stays usable while the box is shown
    // returns at once and does the rest when the box is closed, letting a
    // sign run in progress finish first; the plain form does it in order.
    virtual void announceNewVersion(const std::string& text, const std::string& pageUrl);
};

} // namespace dovrane
