#include "cli/session_checks.h"

#include "commands/account_load.h"
#include "cli/terminal_text.h"
#include "http/cancellation.h"


namespace dovrane::cli {
namespace {

constexpr int maximumParallelChecks = 8;

} // namespace

std::vector<SessionStatus> checkSessions(const ServiceEndpoints& endpoints,
                                         const std::vector<AccountEntry>& accounts)
{
    std::vector<SessionStatus> statuses(accounts.size(), SessionStatus::unreachable);
    forEachSideBySide(accounts.size(), maximumParallelChecks,
                      [&](std::size_t i) { statuses[i] = checkSession(endpoints, accounts[i]); });
    return statuses;
}

std::string sessionStatusText(SessionStatus status)
{
    switch (status) {
    case SessionStatus::valid:
        return "有效";
    case SessionStatus::expired:
        return "已失效";
    case SessionStatus::locked:
        return "已锁定";
    case SessionStatus::unreachable:
        break;
    }
    return "无法连接";
}

std::string loginProblemText(const std::string& userName, SessionStatus status, LockReason reason)
{
    switch (status) {
    case SessionStatus::expired:
        return toTerminal(userName + expiredSessionText);
    case SessionStatus::locked:
        return toTerminal(userName + lockedAccountText(reason));
    case SessionStatus::valid:
    case SessionStatus::unreachable:
        break;
    }
    return {};
}

} // namespace dovrane::cli
