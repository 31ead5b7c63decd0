#include "commands/login_flow.h"

#include "commands/account_load.h"
#include "commands/startup_sequence.h"
#include "forum/login.h"
#include "http/cancellation.h"

namespace dovrane {

namespace {

void storeAndFinish(const AppContextPtr& context, ProgramWork& work, const LoginForm& form, LoginOutcome& outcome)
{
    ProgramState& state = context->state;
    submitAccountSummary(context, work.commands);
    if (!form.rememberPassword)
        return;
    if (findAccount(state.accounts, form.userName)) {
        outcome.updatedStored = true;
        (void)updateAccount(*context, form.userName, form.password, state.loginBduss, &outcome.saveFailure);
    } else {
        (void)appendAccount(*context, form.userName, form.password, state.loginBduss, &outcome.saveFailure);
    }
    tellKeyNotices(*context);
    runStartupSequence(context, work);
}

} // namespace

bool submitLogin(const AppContextPtr& context, ProgramWork& work, LoginForm form, bool captchaPending,
                 std::function<void(const LoginOutcome&)> done)
{
    // Two logins of one account at once would store it twice.
    bool idle = false;
    if (!context->state.loginActive.compare_exchange_strong(idle, true))
        return false;
    work.commands.submit([context, &work, form = std::move(form), captchaPending, done = std::move(done)] {
        const LoginOutcome outcome = runLogin(context, work, form, captchaPending);
        context->state.loginActive.store(false);
        if (done)
            done(outcome);
    });
    return true;
}

LoginOutcome runLogin(const AppContextPtr& context, ProgramWork& work, const LoginForm& form, bool captchaPending)
{
    ProgramState& state = context->state;
    LoginOutcome outcome;
    std::string result;
    if (captchaPending) {
        std::string nextCaptcha;
        result = loginWithCaptcha(context->endpoints, form.userName, form.password, form.captchaAnswer,
                                  state.captchaId, &outcome.reason, &nextCaptcha);
        outcome.answeredCaptcha = true;
        state.captchaId.clear();
        if (!nextCaptcha.empty() && !cancelRequested()) {
            // A wrong answer: the refusal carries a new captcha. Its picture
            // is shown at once, the account and password stay, and the
            // answer box waits empty for the next try.
            state.captchaId = nextCaptcha;
            outcome.newCaptcha = true;
            outcome.captchaImage = fetchCaptchaImage(context->endpoints, state.captchaId);
        }
    } else {
        result = loginWithoutCaptcha(context->endpoints, form.userName, form.password, &outcome.reason);
        if (!result.empty() && result.find("BDUSS") == std::string::npos) {
            state.captchaId = result;
            outcome.step = LoginStep::captchaAsked;
            outcome.captchaImage = fetchCaptchaImage(context->endpoints, state.captchaId);
            return outcome;
        }
    }
    if (cancelRequested()) {
        outcome.step = LoginStep::cancelled;
        return outcome;
    }
    if (result.empty()) {
        outcome.step = LoginStep::refused;
        return outcome;
    }
    state.loginBduss = result;
    outcome.step = LoginStep::loggedIn;
    outcome.reason.clear();
    storeAndFinish(context, work, form, outcome);
    return outcome;
}

} // namespace dovrane
