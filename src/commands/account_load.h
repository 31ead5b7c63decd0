#pragma once

#include "commands/command_queue.h"
#include "program/app_context.h"

namespace dovrane {

// Reads the account file into context.state.accounts (in file order) and
// checks each account's session: an expired one gets a message, unreachable
// ones one status line after the last account. A locked account is not
// checked; one message names all of them, says why they are locked and what
// helps, once a start (not again at every reload).
// Queues the account summary when the file is not empty. Creates an empty
// file when there is none. Runs on the command queue.
void loadAccounts(const AppContextPtr& context, CommandQueue& commands);

// Queues the account summary (status bar parts 1 and 2) over the accounts
// and the local forum list as they are now; a newer summary replaces it.
void submitAccountSummary(const AppContextPtr& context, CommandQueue& commands);

// What the start-up says of an account after its user name (GBK): its
// session has expired; its stored secrets are locked, why and what helps.
extern const char expiredSessionText[];
std::string lockedAccountText(LockReason reason);
// The same said of one account or of several.
std::string lockedAccountsReason(LockReason reason, bool several);

// The one message of a start that names every locked account (GBK names).
std::string lockedAccountsText(const std::vector<std::string>& userNames, LockReason reason);

} // namespace dovrane
