#pragma once

#include "program/app_context.h"
#include "store/account_store.h"

#include <string>

namespace dovrane {

enum class TokenLoginResult {
    saved, // stored (or its token replaced)
    badName, // the name cannot be stored in the account file: nothing sent
    badToken, // empty, or characters a token cannot hold: nothing sent
    expired, // the service does not know the token: nothing stored
    unreachable, // the service could not be asked: nothing stored
    notSaved, // the account file could not be written (see `failure`)
};

struct TokenLogin {
    TokenLoginResult result = TokenLoginResult::notSaved;
    AccountSaveFailure failure; // notSaved: why
    bool replaced = false; // saved: an account of that name was stored before
};

// Adds an account by its BDUSS token, for the window's "add by token" and
// `dovrane accounts add` alike: the token (a leading "BDUSS=" and blanks
// around it are dropped) is checked against the service before the account
// is stored; an account stored before keeps its password and gets the new
// token. The caller reloads the accounts afterwards when it shows them.
// Texts are GBK. Runs on the caller's thread (a command of the queue).
TokenLogin addAccountByToken(AppContext& context, const std::string& userName, std::string token);

} // namespace dovrane
