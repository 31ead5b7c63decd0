#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"
#include "store/account_store.h"

#include <functional>
#include <string>

namespace dovrane {

// What the login panel holds when the login button is clicked.
struct LoginForm {
    std::string userName;
    std::string password;
    std::string captchaAnswer;
    bool rememberPassword = false;
};

// How a login ended.
enum class LoginStep {
    loggedIn, // the service took it (stored when "remember password" was ticked)
    captchaAsked, // the service wants a captcha answered first
    refused, // the service refused it
    cancelled, // the program is stopping
};

struct LoginOutcome {
    LoginStep step = LoginStep::refused;
    // The login answered a captcha: that captcha is used up either way.
    bool answeredCaptcha = false;
    // refused: a wrong captcha answer, and the refusal came with a new
    // captcha, whose picture is in captchaImage.
    bool newCaptcha = false;
    // captchaAsked, or refused with newCaptcha: the picture's bytes as the
    // service sent them (a time-out or an error page is no picture: the
    // login then starts over).
    std::string captchaImage;
    // refused: the service's own words, when it gave any (GBK).
    std::string reason;
    // loggedIn: the account was stored before and got the new login; the
    // login panel stays in view.
    bool updatedStored = false;
    // loggedIn: the account should have been stored but could not be.
    AccountSaveFailure saveFailure;
};

// The login button, on the window's thread, with what the login panel held
// at the click and whether a captcha picture was shown: queues the login;
// `done` hears how it ended, on the command queue's thread. A click while a
// login is under way (queued or running) does nothing: false.
bool submitLogin(const AppContextPtr& context, ProgramWork& work, LoginForm form, bool captchaPending,
                 std::function<void(const LoginOutcome&)> done);

// The login itself, a command: logs the account in, asking for a captcha
// when the service wants one, and on success stores the account when
// "remember password" is ticked and reloads the accounts.
LoginOutcome runLogin(const AppContextPtr& context, ProgramWork& work, const LoginForm& form, bool captchaPending);

} // namespace dovrane
