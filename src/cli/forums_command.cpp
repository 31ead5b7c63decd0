#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "forum/liked_forums.h"
#include "forum/session_check.h"
#include "store/account_store.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

struct ForumRow {
    std::string name; // UTF-8
    std::string experience;
    std::string level;
};

struct AccountListing {
    AccountEntry account;
    SessionStatus session = SessionStatus::unreachable;
    std::vector<ForumRow> rows;
};

// On each page the k-th forum name goes with the k-th level and experience
// figures of that page; a figure the page lacks shows as "-".
void listAccount(const ServiceEndpoints& endpoints, AccountListing& listing)
{
    listing.session = checkSession(endpoints, listing.account);
    if (listing.session != SessionStatus::valid)
        return;
    forEachLikedForumPage(
        endpoints, listing.account.bduss, [&](const std::string& page, const ForumNamesPage& names) {
            const ForumLevelsPage figures = parseForumLevels(page);
            for (std::size_t k = 0; k < names.names.size(); ++k) {
                listing.rows.push_back(
                    {toTerminal(names.names[k]),
                     k < figures.experiences.size() ? toTerminal(figures.experiences[k]) : "-",
                     k < figures.levels.size() ? toTerminal(figures.levels[k]) : "-"});
            }
            return true;
        });
}

std::string formatListing(const AccountListing& listing)
{
    const std::string user = toTerminal(listing.account.userName);
    std::string text = user + "（" + std::to_string(listing.rows.size()) + " 个贴吧）\n";
    if (listing.rows.empty())
        return text;
    int nameWidth = displayWidth("贴吧");
    int experienceWidth = displayWidth("经验");
    for (const ForumRow& row : listing.rows) {
        nameWidth = std::max(nameWidth, displayWidth(row.name));
        experienceWidth = std::max(experienceWidth, displayWidth(row.experience));
    }
    text += "  " + padToWidth("贴吧", nameWidth + 2) + padToWidth("经验", experienceWidth + 2) + "等级\n";
    for (const ForumRow& row : listing.rows)
        text += "  " + padToWidth(row.name, nameWidth + 2) + padToWidth(row.experience, experienceWidth + 2)
            + row.level + "\n";
    return text;
}

} // namespace

int runForumsCommand(const Invocation& invocation)
{
    installInterruptHandlers();
    auto window = std::make_shared<ConsoleWindow>(false, true);
    PreparedContext prepared = prepareContext(invocation, window);
    if (!prepared.context) {
        printErr(prepared.error + "\n");
        return exitNothingToDo;
    }
    const AppContext& context = *prepared.context;
    if (!checkDataFile(context, accountFileName, "账号文件"))
        return exitNothingToDo;

    auto listings = std::make_shared<std::vector<AccountListing>>();
    std::optional<std::string> wanted;
    if (!invocation.arguments.empty()) {
        wanted = fromTerminal(invocation.arguments[0]);
        if (!wanted)
            wanted = std::string(); // no stored name can match it
    }
    for (const AccountEntry& account : readAccountFile(context).accounts)
        if (!wanted || account.userName == *wanted)
            listings->push_back({account, SessionStatus::unreachable, {}});
    if (listings->empty()) {
        printErr(wanted ? "没有名为 " + invocation.arguments[0] + " 的账号。\n"
                        : std::string("还没有账号。用 dovrane accounts add 账号名 添加一个。\n"));
        return wanted ? exitFailed : exitNothingToDo;
    }

    const ServiceEndpoints endpoints = context.endpoints;
    if (!runInterruptibly([=] {
            for (AccountListing& listing : *listings)
                listAccount(endpoints, listing);
        }))
        return interruptedStatus();

    int result = exitOk;
    bool anyReached = false;
    for (const AccountListing& listing : *listings) {
        switch (listing.session) {
        case SessionStatus::valid:
            anyReached = true;
            printOut(formatListing(listing));
            break;
        case SessionStatus::expired:
            anyReached = true;
            window->tell(toTerminal(listing.account.userName) + "BDUSS失效！请重新登陆！");
            result = exitFailed;
            break;
        case SessionStatus::unreachable:
            window->tell("无法连接到贴吧服务，未能列出 " + toTerminal(listing.account.userName) + " 的贴吧");
            result = std::max(result, exitFailed);
            break;
        }
    }
    return anyReached ? result : exitUnreachable;
}

} // namespace dovrane::cli
