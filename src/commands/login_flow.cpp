#include "commands/login_flow.h"

#include "commands/account_load.h"
#include "commands/startup_sequence.h"
#include "http/cancellation.h"
#include "forum/login.h"
#include "store/account_store.h"


namespace dovrane {

namespace {

constexpr char loginFailed[] = "登陆失败！未知错误！";
constexpr char loginFailedBecause[] = "登陆失败！";

void storeAndFinish(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, ProgramWork& work,
                    const LoginForm& form)
{
    ProgramState& state = context->state;
    submitAccountSummary(context, work.commands);
    if (form.rememberPassword) {
        if (findAccount(state.accounts, form.userName)) {
            updateAccount(*context, form.userName, form.password, state.loginBduss);
            runStartupSequence(context, window, work, StartupRun::reload);
            return; // the login panel stays in view
        }
        appendAccount(*context, form.userName, form.password, state.loginBduss);
        runStartupSequence(context, window, work, StartupRun::reload);
    }
    window->slideCanvas(SlideDirection::hideLoginPanel);
}

} // namespace

void submitLogin(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, ProgramWork& work,
                 LoginForm form, bool captchaPending)
{
    // Two logins of one account at once would store it twice.
    bool idle = false;
    if (!context->state.loginActive.compare_exchange_strong(idle, true))
        return;
    work.commands.submit([context, window, &work, form = std::move(form), captchaPending] {
        runLogin(context, window, work, form, captchaPending);
        context->state.loginActive.store(false);
    });
}

void runLogin(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, ProgramWork& work,
              const LoginForm& form, bool captchaPending)
{
    ProgramState& state = context->state;
    std::string result;
    std::string reason; // the service's own words when it refused
    if (captchaPending) {
        std::string nextCaptcha;
        result = loginWithCaptcha(context->endpoints, form.userName, form.password, form.captchaAnswer,
                                  state.captchaId, &reason, &nextCaptcha);
        window->clearCaptcha();
        state.captchaId.clear();
        if (!nextCaptcha.empty() && !cancelRequested()) {
            // A wrong answer: the refusal carries a new captcha. Its picture
            // is shown at once, the account and password stay, and the
            // answer box waits empty for the next try.
            state.captchaId = nextCaptcha;
            window->enableCaptchaInput();
            window->showCaptchaPicture(fetchCaptchaImage(context->endpoints, state.captchaId));
        }
    } else {
        result = loginWithoutCaptcha(context->endpoints, form.userName, form.password, &reason);
        if (!result.empty() && result.find("BDUSS") == std::string::npos) {
            state.captchaId = result;
            window->enableCaptchaInput();
            // A reply that is no picture leaves the box empty, so the next
            // click starts over instead of answering a captcha nobody saw.
            window->showCaptchaPicture(fetchCaptchaImage(context->endpoints, state.captchaId));
            return;
        }
    }
    if (cancelRequested())
        return;
    if (result.empty()) {
        window->showMessage(reason.empty() ? std::string(loginFailed) : std::string(loginFailedBecause) + reason, "信息：",
                            MessageIcon::none);
        return;
    }
    state.loginBduss = result;
    storeAndFinish(context, window, work, form);
}

} // namespace dovrane
