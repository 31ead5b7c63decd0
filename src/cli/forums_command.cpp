#include "commands/my_forums.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/interrupt.h"
#include "cli/session_texts.h"
#include "cli/terminal_text.h"
#include "forum/session_check.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

struct AccountListing {
    AccountEntry account;
    SessionStatus session = SessionStatus::unreachable;
    std::vector<ForumRow> rows; // UTF-8
};

// A figure the page lacks shows as "-".
std::string figureText(const std::string& figure)
{
    return figure.empty() ? "-" : toTerminal(figure);
}

void listAccount(const ServiceEndpoints& endpoints, AccountListing& listing)
{
    listing.session = checkSession(endpoints, listing.account);
    if (listing.session != SessionStatus::valid)
        return;
    listForumRows(endpoints, listing.account.bduss, [&](std::vector<ForumRow> pageRows) {
        for (const ForumRow& row : pageRows)
            listing.rows.push_back({toTerminal(row.name), figureText(row.experience), figureText(row.level)});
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
    auto window = std::make_shared<ConsolePresenter>(false, true);
    const AppContextPtr context = openDataDir(invocation, window);
    if (!context)
        return exitNothingToDo;

    auto listings = std::make_shared<std::vector<AccountListing>>();
    std::optional<std::string> wanted;
    if (!invocation.arguments.empty()) {
        wanted = fromTerminal(invocation.arguments[0]);
        if (!wanted)
            wanted = std::string(); // no stored name can match it
    }
    for (const AccountEntry& account : context->state.accounts)
        if (!wanted || account.userName == *wanted)
            listings->push_back({account, SessionStatus::unreachable, {}});
    if (listings->empty()) {
        printErr(wanted ? noSuchAccountText(invocation.arguments[0]) : std::string(noAccountsText));
        return wanted ? exitFailed : exitNothingToDo;
    }

    const ServiceEndpoints endpoints = context->endpoints;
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
            window->tell(loginProblemText(listing.account.userName, listing.session, listing.account.lockReason));
            result = exitFailed;
            break;
        case SessionStatus::locked:
            window->tell(loginProblemText(listing.account.userName, listing.session, listing.account.lockReason));
            result = exitFailed;
            break;
        case SessionStatus::unreachable:
            window->tell("无法连接到贴吧服务，未能列出 " + toTerminal(listing.account.userName) + " 的贴吧");
            result = std::max(result, exitFailed);
            break;
        }
    }
    // Locked accounts only: none has a token to list with until it is logged in again.
    const bool allLocked = std::all_of(listings->begin(), listings->end(), [](const AccountListing& listing) {
        return listing.session == SessionStatus::locked;
    });
    if (allLocked)
        return exitNothingToDo;
    return anyReached ? result : exitUnreachable;
}

} // namespace dovrane::cli
