#pragma once

#include "forum/qr_login.h"
#include "program/app_context.h"
#include "store/account_store.h"

namespace dovrane {

enum class QrAccountResult {
    saved, // stored (or its token replaced)
    nameNotStorable, // the name the service reported cannot be kept in the account file
    badSession, // the session the service gave is not one a token can hold: nothing stored
    expired, // the session check did not see the account: nothing stored
    unreachable, // the session check reached nothing: nothing stored
    notSaved, // the account file could not be written (see `failure`)
};

struct QrAccountSave {
    QrAccountResult result = QrAccountResult::notSaved;
    AccountSaveFailure failure; // notSaved: why
    bool replaced = false; // saved: an account of that name was stored before
};

// Stores the account of a confirmed QR login as a password login with
// "remember password" does, without a password: under the name the service
// reported, after its session has been checked like any other. An account
// stored before keeps its password and gets the new token. The caller
// reloads the accounts. Runs on the caller's thread (a command of the queue).
QrAccountSave storeQrLoginAccount(AppContext& context, const QrSession& session);

} // namespace dovrane
