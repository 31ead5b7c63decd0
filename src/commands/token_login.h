#pragma once

#include "commands/dialog_port.h"
#include "commands/program_work.h"
#include "program/app_context.h"
#include "program/main_window_port.h"

#include <memory>
#include <string>

namespace dovrane {

enum class TokenLoginResult {
    saved, // stored (or its token replaced) and the accounts reloaded
    refused, // the name or the token cannot be stored: said, nothing sent
    expired, // the service does not know the token: said, nothing stored
    unreachable, // the service could not be asked: said, nothing stored
    notSaved, // the account file could not be written (the store says so)
};

// The window's "add by token", as `dovrane accounts add` does it: the
// token (a leading "BDUSS=" and blanks around it are dropped) is checked
// against the service before the account is stored; an account stored
// before keeps its password and gets the new token. Then the accounts are
// reloaded as after a login. Every outcome is said in a box. A command: it
// runs on the command queue. Texts are GBK.
TokenLoginResult addAccountByToken(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                                   ProgramWork& work, const std::string& userName, std::string token,
                                   DialogPort& dialog);

} // namespace dovrane
