#include "commands/qr_login.h"

#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

QrAccountResult storeQrLoginAccount(AppContext& context, const QrSession& session)
{
    if (session.userName.empty() || !isStorableUserName(session.userName))
        return QrAccountResult::nameNotStorable;
    const AccountEntry entry{session.userName, {}, session.bduss};
    switch (checkSession(context.endpoints, entry)) {
    case SessionStatus::valid:
        break;
    case SessionStatus::unreachable:
        return QrAccountResult::unreachable;
    case SessionStatus::expired:
    case SessionStatus::locked:
        return QrAccountResult::expired;
    }
    const std::vector<AccountEntry> accounts = copyAccounts(context.state);
    const AccountEntry* stored = findAccount(accounts, session.userName);
    const bool saved = stored ? updateAccount(context, session.userName, stored->password, session.bduss)
                              : appendAccount(context, session.userName, {}, session.bduss);
    return saved ? QrAccountResult::saved : QrAccountResult::notSaved;
}

} // namespace dovrane
