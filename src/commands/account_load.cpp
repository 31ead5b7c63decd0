#include "commands/account_load.h"

#include "forum/account_summary.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

const char expiredSessionText[] = "BDUSS失效！请重新登陆！";
std::string lockedAccountText(LockReason reason)
{
    return lockedAccountsReason(reason, false);
}

std::string lockedAccountsReason(LockReason reason, bool several)
{
    const char* whom = several ? "这些账号" : "此账号";
    switch (reason) {
    case LockReason::keyringLocked:
        // The key is most likely in the keyring: nothing is lost, and a new
        // login or a deletion would not help.
        return std::string("已锁定！保护其密码和BDUSS的密钥在桌面密钥环中，而密钥环已锁定，暂时打不开。"
                           "账号没有丢失：请先解锁密钥环（例如登录桌面），再打开 Dovrane。");
    case LockReason::keyringUnreachable:
        return std::string("已锁定！无法连接桌面密钥环（或它已锁定），暂时打不开其中保护密码和BDUSS的密钥。"
                           "账号没有丢失：请在桌面会话中运行 Dovrane，或先解锁密钥环。");
    case LockReason::keyDamaged:
        return std::string("已锁定！保护其密码和BDUSS的密钥文件不是有效的密钥（它没有被改动），请放回原来的密钥文件，"
                           "或用 dovrane key import 导入原来的密钥，即可解锁") + whom + "！";
    case LockReason::none:
    case LockReason::keyMissing:
    case LockReason::wrongKey:
        break;
    }
    return std::string("已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆") + whom
        + "（放回原来的密钥文件也可解锁）！";
}

std::string lockedAccountsText(const std::vector<std::string>& userNames, LockReason reason)
{
    if (userNames.size() == 1)
        return userNames.front() + lockedAccountText(reason);
    std::string names;
    for (const std::string& name : userNames)
        names += (names.empty() ? "" : "、") + name;
    return names + lockedAccountsReason(reason, true);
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
    LockReason lockReason = LockReason::none;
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
            lockReason = account.lockReason;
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
        context.window->showMessage(lockedAccountsText(locked, lockReason), "信息：", MessageIcon::none);
    }
    if (anyUnreachable && context.window)
        context.window->setStatusPart(0, "无法连接贴吧服务");
    submitAccountSummary(contextPtr, commands);
}

} // namespace dovrane
