#include "commands/account_load.h"

#include "forum/account_summary.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

const char expiredSessionText[] = "BDUSS失效！请重新登陆！";
const char lockedAccountText[] =
    "已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆此账号（放回原来的密钥文件也可解锁）！";

std::string lockedAccountsText(const std::vector<std::string>& userNames)
{
    if (userNames.size() == 1)
        return userNames.front() + lockedAccountText;
    std::string names;
    for (const std::string& name : userNames)
        names += (names.empty() ? "" : "、") + name;
    return names
        + "已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆这些账号（放回原来的密钥文件也可解锁）！";
}

void submitAccountSummary(const AppContextPtr& context, CommandQueue& commands)
{
    if (!context || !context->window)
        return;
    // The summary works on what the accounts were when it was asked for.
    std::vector<AccountEntry> accounts = copyAccounts(context->state);
    for (AccountEntry& account : accounts)
        account.password.clear();
    std::filesystem::path localForumFile =
        localForumListPath(context->dataDir, copySettings(context->state).localForumFile);
    commands.submitListing("account-summary", [endpoints = context->endpoints, accounts = std::move(accounts),
                                               localForumFile = std::move(localForumFile), window = context->window] {
        showAccountSummary(endpoints, accounts, localForumFile, *window);
    });
}

void loadAccounts(const AppContextPtr& contextPtr, CommandQueue& commands)
{
    AppContext& context = *contextPtr;
    StoredAccounts stored = readAccountFile(context);
    if (!stored.fileHadContent)
        return;

    // Only this command writes the accounts; the windows see the whole list at once.
    replaceAccounts(context.state, stored.accounts);
    bool anyUnreachable = false;
    std::vector<std::string> locked;
    for (const AccountEntry& account : stored.accounts) {
        switch (checkSession(context.endpoints, account)) {
        case SessionStatus::valid:
            break;
        case SessionStatus::expired:
            if (context.window)
                context.window->showMessage(account.userName + expiredSessionText, "信息：",
                                            MessageIcon::none);
            break;
        case SessionStatus::locked:
            // It has no token to check; the user learns why and what helps,
            // for all of them at once, below.
            locked.push_back(account.userName);
            break;
        case SessionStatus::unreachable:
            // Without a network every account would get its own box; one line says it.
            anyUnreachable = true;
            break;
        }
    }
    // Once a start: a reload after a login or a deletion finds the same
    // accounts locked, and the user has been told.
    if (!locked.empty() && context.window && !context.state.lockedAccountsTold) {
        context.state.lockedAccountsTold = true;
        context.window->showMessage(lockedAccountsText(locked), "信息：", MessageIcon::none);
    }
    if (anyUnreachable && context.window)
        context.window->setStatusPart(0, "无法连接贴吧服务");
    submitAccountSummary(contextPtr, commands);
}

} // namespace dovrane
