#include "commands/account_load.h"

#include "forum/account_summary.h"
#include "commands/session_checks.h"
#include "store/account_store.h"
#include "store/key_store.h"

#include <algorithm>

namespace dovrane {

void tellAccountsChanged(const AppContext& context)
{
    std::vector<AccountView> views;
    for (const AccountEntry& account : copyAccounts(context.state))
        views.push_back({account.userName, account.locked});
    context.events->accountsChanged(views);
}

void tellKeyNotices(const AppContext& context)
{
    if (!context.keyStore)
        return;
    for (const std::string& text : context.keyStore->takeNotices())
        context.events->keyNotice(text);
}

void submitAccountSummary(const AppContextPtr& context, CommandQueue& commands)
{
    if (!context)
        return;
    // The summary works on what the accounts were when it was asked for.
    std::vector<AccountEntry> accounts = copyAccounts(context->state);
    for (AccountEntry& account : accounts)
        account.password.clear();
    std::filesystem::path localForumFile =
        localForumListPath(context->dataDir, copySettings(context->state).localForumFile);
    commands.submitListing("account-summary", [endpoints = context->endpoints, accounts = std::move(accounts),
                                               localForumFile = std::move(localForumFile), events = context->events] {
        summarizeAccounts(endpoints, accounts, localForumFile,
                          [&events](const AccountSummary& summary) { events->accountSummary(summary); });
    });
}

void loadAccounts(const AppContextPtr& contextPtr, CommandQueue& commands)
{
    AppContext& context = *contextPtr;
    StoredAccounts stored = readAccountFile(context);
    tellKeyNotices(context);
    if (!stored.fileHadContent)
        return;

    // Only this command writes the accounts; the windows see the whole list at once.
    replaceAccounts(context.state, stored.accounts);
    const std::vector<SessionReport> sessions = checkSessions(context.endpoints, stored.accounts);
    const bool anyLocked = std::any_of(sessions.begin(), sessions.end(),
                                       [](const SessionReport& session) { return session.status == SessionStatus::locked; });
    replaceSessions(context.state, sessions);
    // Once a start: a reload after a login or a deletion finds the same
    // accounts locked, and the user has been told.
    const bool firstTimeLocked = anyLocked && !context.state.lockedAccountsTold;
    if (anyLocked)
        context.state.lockedAccountsTold = true;
    context.events->sessionsChecked(sessions, firstTimeLocked);
    submitAccountSummary(contextPtr, commands);
}

} // namespace dovrane
