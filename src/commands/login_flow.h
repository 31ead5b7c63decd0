#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"
#include "program/main_window_port.h"

#include <memory>

namespace dovrane {

// The login button, on the window's thread, with what the login panel held
// at the click and whether a captcha picture was shown: queues the login.
// A click while a login is under way (queued or running) does nothing.
void submitLogin(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, ProgramWork& work,
                 LoginForm form, bool captchaPending);

// The login itself, a command: logs the account in, asking for a captcha
// when the service wants one, and on success stores the account when
// "remember password" is ticked.
void runLogin(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window, ProgramWork& work,
              const LoginForm& form, bool captchaPending);

} // namespace dovrane
