#include "app/login_flow.h"

#include "app/startup_sequence.h"
#include "forum/account_summary.h"
#include "forum/login.h"
#include "store/account_store.h"


namespace dovrane {

namespace {

constexpr char loginFailed[] = "登陆失败！未知错误！";

// Marks a login as under way for the life of the object.
class LoginInProgress {
public:
    explicit LoginInProgress(ProgramState& state)
        : state_(state)
    {
        state_.loginActive = true;
    }
    ~LoginInProgress() { state_.loginActive = false; }
    LoginInProgress(const LoginInProgress&) = delete;
    LoginInProgress& operator=(const LoginInProgress&) = delete;

private:
    ProgramState& state_;
};

void storeAndFinish(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, const LoginForm& form)
{
    ProgramState& state = context->state;
    startAccountSummary(context);
    if (form.rememberPassword) {
        if (findAccount(state.accounts, form.userName)) {
            updateAccount(*context, form.userName, form.password, state.loginBduss);
            runStartupSequence(context, window);
            return; // the login panel stays in view
        }
        appendAccount(*context, form.userName, form.password, state.loginBduss);
        runStartupSequence(context, window);
    }
    window->slideCanvas(SlideDirection::hideLoginPanel);
}

} // namespace

void onLoginClicked(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window)
{
    ProgramState& state = context->state;
    // The requests below serve window events, so the button can be clicked
    // again meanwhile; two logins at once would store the account twice.
    if (state.loginActive)
        return;
    LoginInProgress loginInProgress(state);

    // The account that is logged in is the one the click sent, whatever is
    // typed into the boxes while the service answers.
    const LoginForm form = window->loginForm();
    std::string result;
    if (window->captchaPending()) {
        result = loginWithCaptcha(context->endpoints, form.userName, form.password, form.captchaAnswer,
                                  state.captchaId);
        window->clearCaptcha();
        state.captchaId.clear();
    } else {
        result = loginWithoutCaptcha(context->endpoints, form.userName, form.password);
        if (!result.empty() && result.find("BDUSS") == std::string::npos) {
            state.captchaId = result;
            window->enableCaptchaInput();
            // A reply that is no picture leaves the box empty, so the next
            // click starts over instead of answering a captcha nobody saw.
            window->showCaptchaPicture(fetchCaptchaImage(context->endpoints, state.captchaId));
            return;
        }
    }
    if (result.empty()) {
        window->showMessage(loginFailed, "信息：", MessageIcon::none);
        return;
    }
    state.loginBduss = result;
    storeAndFinish(context, window, form);
}

} // namespace dovrane
