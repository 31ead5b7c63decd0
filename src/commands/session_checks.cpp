#include "commands/session_checks.h"

#include "forum/session_check.h"
#include "http/cancellation.h"

namespace dovrane {

namespace {

constexpr int maximumParallelChecks = 8;

} // namespace

std::vector<SessionReport> checkSessions(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts)
{
    std::vector<SessionReport> reports;
    reports.reserve(accounts.size());
    for (const AccountEntry& account : accounts)
        reports.push_back({account.userName, SessionStatus::unreachable, account.lockReason});
    forEachSideBySide(accounts.size(), maximumParallelChecks,
                      [&](std::size_t i) { reports[i].status = checkSession(endpoints, accounts[i]); });
    return reports;
}

} // namespace dovrane
