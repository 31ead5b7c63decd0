#pragma once

#include "commands/command_queue.h"
#include "program/app_context.h"

namespace dovrane {

// Reads the account file into context.state.accounts (in file order), tells
// the accounts, then checks each account's session and tells what the
// checks found (a locked account is not checked; whether the locked ones
// are new this start is told with them, so that they are named once a
// start). Queues the account summary when the file is not empty. Creates an
// empty file when there is none. Runs on the command queue.
void loadAccounts(const AppContextPtr& context, CommandQueue& commands);

// Queues the account summary over the accounts and the local forum list as
// they are now; a newer summary replaces it.
void submitAccountSummary(const AppContextPtr& context, CommandQueue& commands);

// Tells the stored accounts as they are now.
void tellAccountsChanged(const AppContext& context);

// Tells what the key store has to say about where the key is, once.
void tellKeyNotices(const AppContext& context);

} // namespace dovrane
