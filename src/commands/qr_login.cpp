#include "commands/qr_login.h"

#include "commands/token_login.h"

namespace dovrane {

QrAccountSave storeQrLoginAccount(AppContext& context, const QrSession& session)
{
    // The session is a token the service has just handed over: it is checked
    // and stored as one the user pasted.
    const TokenLogin added = addAccountByToken(context, session.userName, session.bduss);
    QrAccountSave outcome;
    outcome.failure = added.failure;
    outcome.replaced = added.replaced;
    switch (added.result) {
    case TokenLoginResult::saved:
        outcome.result = QrAccountResult::saved;
        break;
    case TokenLoginResult::badName:
        outcome.result = QrAccountResult::nameNotStorable;
        break;
    case TokenLoginResult::badToken:
        outcome.result = QrAccountResult::badSession;
        break;
    case TokenLoginResult::expired:
        outcome.result = QrAccountResult::expired;
        break;
    case TokenLoginResult::unreachable:
        outcome.result = QrAccountResult::unreachable;
        break;
    case TokenLoginResult::notSaved:
        outcome.result = QrAccountResult::notSaved;
        break;
    }
    return outcome;
}

} // namespace dovrane
