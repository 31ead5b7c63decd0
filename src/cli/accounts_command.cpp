#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/session_checks.h"
#include "cli/terminal_text.h"
#include "cli/token_input.h"
#include "store/account_store.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

struct Session {
    AppContextPtr context;
    std::shared_ptr<ConsoleWindow> window;
    int failure = exitOk; // the status to leave with when context is null
    std::string name; // add and remove: the account's name in GBK
    std::string utf8Name; // the same as typed
};

std::optional<std::string> storableName(const std::string& utf8);

// Enters the data directory and loads the stored accounts into the state;
// for add and remove first checks the account name the command names.
Session openAccounts(const Invocation& invocation, bool named = false)
{
    Session session;
    if (named) {
        session.utf8Name = invocation.arguments[1];
        const std::optional<std::string> name = storableName(session.utf8Name);
        if (!name) {
            session.failure = exitNothingToDo;
            return session;
        }
        session.name = *name;
    }
    session.window = std::make_shared<ConsoleWindow>(false, true);
    PreparedContext prepared = prepareContext(invocation, session.window);
    if (!prepared.context) {
        printErr(prepared.error + "\n");
        session.failure = exitNothingToDo;
        return session;
    }
    if (!checkDataFile(*prepared.context, accountFileName, "账号文件")) {
        session.failure = exitNothingToDo;
        return session;
    }
    prepared.context->state.accounts = readAccountFile(*prepared.context).accounts;
    session.context = std::move(prepared.context);
    return session;
}

bool hasAccount(const AppContext& context, const std::string& userName)
{
    return std::any_of(context.state.accounts.begin(), context.state.accounts.end(),
                       [&](const AccountEntry& account) { return account.userName == userName; });
}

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

int listAccounts(const Invocation& invocation)
{
    Session session = openAccounts(invocation);
    if (!session.context)
        return session.failure;
    auto accounts = std::make_shared<std::vector<AccountEntry>>(session.context->state.accounts);
    if (accounts->empty()) {
        printErr("还没有账号。用 dovrane accounts add 账号名 添加一个。\n");
        return exitOk;
    }
    auto statuses = std::make_shared<std::vector<SessionStatus>>();
    const ServiceEndpoints endpoints = session.context->endpoints;
    if (!runInterruptibly([=] { *statuses = checkSessions(endpoints, *accounts); }))
        return interruptedStatus();

    int width = displayWidth("账号");
    for (const AccountEntry& account : *accounts)
        width = std::max(width, displayWidth(toTerminal(account.userName)));
    std::string table = padToWidth("账号", width + 2) + "登录状态\n";
    for (std::size_t i = 0; i < accounts->size(); ++i)
        table += padToWidth(toTerminal((*accounts)[i].userName), width + 2)
            + sessionStatusText((*statuses)[i]) + "\n";
    printOut(table);
    return exitOk;
}

int addAccount(const Invocation& invocation)
{
    Session session = openAccounts(invocation, true);
    if (!session.context)
        return session.failure;
    const std::string& utf8Name = session.utf8Name;
    const std::string& name = session.name;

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

    auto entry = std::make_shared<AccountEntry>(AccountEntry{name, {}, "BDUSS=" + *token});
    auto status = std::make_shared<SessionStatus>(SessionStatus::unreachable);
    const ServiceEndpoints endpoints = session.context->endpoints;
    if (!runInterruptibly([=] { *status = checkSession(endpoints, *entry); }))
        return interruptedStatus();
    if (*status == SessionStatus::unreachable) {
        printErr("无法连接到贴吧服务，账号未保存。\n");
        return exitUnreachable;
    }
    if (*status == SessionStatus::expired) {
        printErr("令牌无效或已过期：服务没有认出账号 " + utf8Name + "，账号未保存。\n");
        return exitFailed;
    }

    AppContext& context = *session.context;
    const auto stored = std::find_if(context.state.accounts.begin(), context.state.accounts.end(),
                                     [&](const AccountEntry& account) { return account.userName == name; });
    // A password stored by the window's login stays: it is the user's, not this token's.
    const bool saved = stored != context.state.accounts.end()
        ? updateAccount(context, name, stored->password, entry->bduss)
        : appendAccount(context, name, {}, entry->bduss);
    if (!saved)
        return exitNothingToDo;
    printOut("已保存账号 " + utf8Name + "。\n");
    return exitOk;
}

int removeAccount(const Invocation& invocation)
{
    Session session = openAccounts(invocation, true);
    if (!session.context)
        return session.failure;
    const std::string& utf8Name = session.utf8Name;
    const std::string& name = session.name;
    if (!hasAccount(*session.context, name)) {
        printErr("没有名为 " + utf8Name + " 的账号。\n");
        return exitFailed;
    }
    if (!deleteAccount(*session.context, name))
        return exitNothingToDo;
    printOut("已删除账号 " + utf8Name + "。\n");
    return exitOk;
}

} // namespace

int runAccountsCommand(const Invocation& invocation)
{
    installInterruptHandlers();
    const auto& args = invocation.arguments;
    if (!args.empty() && args[0] == "add")
        return addAccount(invocation);
    if (!args.empty() && args[0] == "remove")
        return removeAccount(invocation);
    return listAccounts(invocation);
}

} // namespace dovrane::cli
