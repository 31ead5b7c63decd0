#include "commands/token_login.h"

#include "commands/account_load.h"
#include "commands/startup_sequence.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

TokenLoginResult addAccountByToken(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                                   ProgramWork& work, const std::string& userName, std::string token,
                                   DialogPort& dialog)
{
    if (userName.empty() || !isStorableUserName(userName)) {
        dialog.inform("账号名不能为空，也不能含有“|”或“-!!-”！");
        return TokenLoginResult::refused;
    }
    token = trimmed(token);
    if (token.starts_with("BDUSS="))
        token = trimmed(token.substr(6));
    if (!isPlausibleToken(token)) {
        dialog.inform("BDUSS 令牌为空或含有不允许的字符（只能是可见的 ASCII 字符，不能有空格、引号、逗号、分号或反斜杠）！");
        return TokenLoginResult::refused;
    }

    const AccountEntry entry{userName, {}, "BDUSS=" + token};
    switch (checkSession(context->endpoints, entry)) {
    case SessionStatus::valid:
        break;
    case SessionStatus::expired:
    case SessionStatus::locked:
        dialog.inform("令牌无效或已过期：贴吧服务没有认出账号 " + userName + "，账号未保存！");
        return TokenLoginResult::expired;
    case SessionStatus::unreachable:
        dialog.inform("无法连接到贴吧服务，账号未保存！");
        return TokenLoginResult::unreachable;
    }

    const std::vector<AccountEntry> accounts = copyAccounts(context->state);
    const AccountEntry* stored = findAccount(accounts, userName);
    // A password stored by a login stays: it is the user's, not this token's.
    const bool saved = stored ? updateAccount(*context, userName, stored->password, entry.bduss)
                              : appendAccount(*context, userName, {}, entry.bduss);
    if (!saved)
        return TokenLoginResult::notSaved;
    runStartupSequence(context, window, work, StartupRun::reload);
    dialog.inform("已保存账号 " + userName + "！");
    return TokenLoginResult::saved;
}

} // namespace dovrane
