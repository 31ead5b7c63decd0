#pragma once

#include "forum/qr_login.h"
#include "program/app_context.h"

namespace dovrane {

enum class QrAccountResult {
    saved, // stored (or its token replaced)
    nameNotStorable, // the name the service reported cannot be kept in the account file
    expired, // the session check did not see the account: nothing stored
    unreachable, // the session check reached nothing: nothing stored
    notSaved, // the account file could not be written (the store says so)
};

// Stores the account of a confirmed QR login as a password login with
// "remember password" does, without a password: under the name the service
// reported, after its session has been checked like any other. An account
// stored before keeps its password and gets the new token. The caller
// reloads the accounts. Texts are GBK.
QrAccountResult storeQrLoginAccount(AppContext& context, const QrSession& session);

} // namespace dovrane
