#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/interrupt.h"
#include "cli/qr_login_command.h"
#include "cli/session_texts.h"
#include "commands/session_checks.h"
#include "commands/token_login.h"
#include "present/run_texts.h"
#include "forum/session_check.h"
#include "cli/terminal_text.h"
#include "cli/token_input.h"
#include "store/account_store.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

// The account name of the command line in the file's GBK, or an error.
std::optional<std::string> storableName(const std::string& utf8)
{
    const std::optional<std::string> gbk = fromTerminal(utf8);
    if (!gbk || gbk->empty() || !isStorableUserName(*gbk)) {
        printErr("账号名无法存入账号文件（不能为空，不能含有“|”或“-!!-”，只能用 GBK 能表示的字符）：" + utf8
                 + "\n");
        return std::nullopt;
    }
    return gbk;
}

// The exit status of a listing, by the table `sign` and `forums` use: 2 when
// every account is locked (none has a token), 3 when no check reached the
// service, 1 when a session has expired or an account is locked, else 0.
int listExitStatus(const std::vector<SessionStatus>& statuses)
{
    const auto any = [&](auto predicate) { return std::any_of(statuses.begin(), statuses.end(), predicate); };
    if (!any([](SessionStatus s) { return s != SessionStatus::locked; }))
        return exitNothingToDo;
    if (!any([](SessionStatus s) { return s == SessionStatus::valid || s == SessionStatus::expired; }))
        return exitUnreachable;
    if (any([](SessionStatus s) { return s == SessionStatus::expired || s == SessionStatus::locked; }))
        return exitFailed;
    return exitOk;
}

// The data directory with the stored accounts loaded, and for add and
// remove the account the command names.
struct Session {
    AppContextPtr context;
    std::string name; // add and remove: the account's name in GBK
    std::string utf8Name; // the same as typed
};

// Why the account file was not written (UTF-8, with the line end).
std::string saveFailureText(const AccountSaveFailure& failure, AccountSaveAction action = AccountSaveAction::store)
{
    return toTerminal(accountSaveFailureText(failure, action)) + "\n";
}

int listAccounts(const Session& session)
{
    auto accounts = std::make_shared<std::vector<AccountEntry>>(session.context->state.accounts);
    if (accounts->empty()) {
        printErr(noAccountsText);
        return exitNothingToDo;
    }
    auto reports = std::make_shared<std::vector<SessionReport>>();
    const ServiceEndpoints endpoints = session.context->endpoints;
    if (!runInterruptibly([=] { *reports = checkSessions(endpoints, *accounts); }))
        return interruptedStatus();
    std::vector<SessionStatus> statuses;
    for (const SessionReport& report : *reports)
        statuses.push_back(report.status);

    int width = displayWidth("账号");
    for (const AccountEntry& account : *accounts)
        width = std::max(width, displayWidth(toTerminal(account.userName)));
    std::string table = padToWidth("账号", width + 2) + "登录状态\n";
    for (std::size_t i = 0; i < accounts->size(); ++i)
        table += padToWidth(toTerminal((*accounts)[i].userName), width + 2)
            + sessionStatusText(statuses[i]) + "\n";
    printOut(table);
    // Why the locked ones are locked and what helps, as the window says it.
    std::vector<std::string> locked;
    LockReason reason = LockReason::none;
    for (const AccountEntry& account : *accounts) {
        if (account.locked) {
            locked.push_back(account.userName);
            reason = account.lockReason;
        }
    }
    if (!locked.empty())
        printErr(toTerminal(lockedAccountsText(locked, reason)) + "\n");
    return listExitStatus(statuses);
}

int addAccount(const Session& session)
{
    const std::optional<std::string> token = readTokenFromStdin();
    if (!token)
        return interruptSignal() != 0 ? interruptedStatus() : exitNothingToDo;
    if (token->empty()) {
        printErr("没有从标准输入读到令牌。\n");
        return exitNothingToDo;
    }
    if (!isPlausibleToken(*token)) {
        printErr("令牌含有不允许的字符（只能是可见的 ASCII 字符，不能有空格、引号、逗号、分号或反斜杠）。\n");
        return exitNothingToDo;
    }

    auto added = std::make_shared<TokenLogin>();
    const AppContextPtr context = session.context;
    const std::string name = session.name;
    if (!runInterruptibly([=, token = *token] { *added = addAccountByToken(*context, name, token); }))
        return interruptedStatus();
    switch (added->result) {
    case TokenLoginResult::saved:
        printOut("已保存账号 " + session.utf8Name + "。\n");
        return exitOk;
    case TokenLoginResult::unreachable:
        printErr("无法连接到贴吧服务，账号未保存。\n");
        return exitUnreachable;
    case TokenLoginResult::expired:
        printErr("令牌无效或已过期：服务没有认出账号 " + session.utf8Name + "，账号未保存。\n");
        return exitFailed;
    case TokenLoginResult::notSaved:
        printErr(saveFailureText(added->failure));
        return exitNothingToDo;
    case TokenLoginResult::badName:
    case TokenLoginResult::badToken:
        break;
    }
    return exitNothingToDo;
}

int removeAccount(const Session& session)
{
    if (!findAccount(session.context->state.accounts, session.name)) {
        printErr(noSuchAccountText(session.utf8Name));
        return exitFailed;
    }
    AccountSaveFailure failure;
    if (!deleteAccount(*session.context, session.name, &failure)) {
        printErr(saveFailureText(failure, AccountSaveAction::remove));
        return exitNothingToDo;
    }
    printOut("已删除账号 " + session.utf8Name + "。\n");
    return exitOk;
}

} // namespace

int runAccountsCommand(const Invocation& invocation)
{
    installInterruptHandlers();
    const auto& args = invocation.arguments;
    const bool add = !args.empty() && args[0] == "add";
    const bool remove = !args.empty() && args[0] == "remove";
    Session session;
    if (add && invocation.qr) {
        const AppContextPtr context = openDataDir(invocation, std::make_shared<ConsolePresenter>(false, true));
        return context ? addAccountByQr(context) : exitNothingToDo;
    }
    // A name the file cannot hold is refused before the data directory is touched.
    if (add || remove) {
        session.utf8Name = args[1];
        const std::optional<std::string> name = storableName(session.utf8Name);
        if (!name)
            return exitNothingToDo;
        session.name = *name;
    }
    session.context = openDataDir(invocation, std::make_shared<ConsolePresenter>(false, true));
    if (!session.context)
        return exitNothingToDo;
    if (add)
        return addAccount(session);
    if (remove)
        return removeAccount(session);
    return listAccounts(session);
}

} // namespace dovrane::cli
