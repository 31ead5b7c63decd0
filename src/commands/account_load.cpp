#include "commands/account_load.h"

#include "forum/account_summary.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

const char expiredSessionText[] = "BDUSS失效！请重新登陆！";
const char lockedAccountText[] =
    "已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆此账号（放回原来的密钥文件也可解锁）！";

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
            // It has no token to check; the user learns why and what helps.
            if (context.window)
                context.window->showMessage(account.userName + lockedAccountText, "信息：",
                                            MessageIcon::none);
            break;
        case SessionStatus::unreachable:
            // Without a network every account would get its own box; one line says it.
            anyUnreachable = true;
            break;
        }
    }
    if (anyUnreachable && context.window)
        context.window->setStatusPart(0, "无法连接贴吧服务");
    submitAccountSummary(contextPtr, commands);
}

} // namespace dovrane
