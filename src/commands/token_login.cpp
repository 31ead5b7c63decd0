#include "commands/token_login.h"

#include "commands/account_load.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

TokenLogin addAccountByToken(AppContext& context, const std::string& userName, std::string token)
{
    TokenLogin outcome;
    if (userName.empty() || !isStorableUserName(userName)) {
        outcome.result = TokenLoginResult::badName;
        return outcome;
    }
    token = trimmed(token);
    if (token.starts_with("BDUSS="))
        token = trimmed(token.substr(6));
    if (!isPlausibleToken(token)) {
        outcome.result = TokenLoginResult::badToken;
        return outcome;
    }

    const AccountEntry entry{userName, {}, "BDUSS=" + token};
    switch (checkSession(context.endpoints, entry)) {
    case SessionStatus::valid:
        break;
    case SessionStatus::expired:
    case SessionStatus::locked:
        outcome.result = TokenLoginResult::expired;
        return outcome;
    case SessionStatus::unreachable:
        outcome.result = TokenLoginResult::unreachable;
        return outcome;
    }

    const std::vector<AccountEntry> accounts = copyAccounts(context.state);
    const AccountEntry* stored = findAccount(accounts, userName);
    outcome.replaced = stored != nullptr;
    // A password stored by a login stays: it is the user's, not this token's.
    const bool saved = stored ? updateAccount(context, userName, stored->password, entry.bduss, &outcome.failure)
                              : appendAccount(context, userName, {}, entry.bduss, &outcome.failure);
    outcome.result = saved ? TokenLoginResult::saved : TokenLoginResult::notSaved;
    // The first save may have made the key, and where it went is told.
    tellKeyNotices(context);
    return outcome;
}

} // namespace dovrane
