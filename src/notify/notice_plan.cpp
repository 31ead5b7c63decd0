#include "notify/notice_plan.h"

#include "text/clock.h"

namespace dovrane {

bool runIncomplete(const NotifyRunReport& report)
{
    if (report.noNetwork)
        return true;
    for (const NotifyAccountReport& account : report.accounts) {
        if (account.failed > 0 || account.shortfall == NotifyShortfall::notListed
            || account.shortfall == NotifyShortfall::noNetwork)
            return true;
    }
    return false;
}

NoticePlan planNotices(const NotifyRunReport& report, const std::map<std::string, ToldDeadSession>& told,
                       std::int64_t digestSentDay, std::int64_t nowMillis)
{
    NoticePlan plan;
    const std::int64_t retellMillis = std::chrono::duration_cast<std::chrono::milliseconds>(deadSessionRetell).count();
    for (const NotifyAccountReport& account : report.accounts) {
        const auto known = told.find(account.userName);
        const bool dead
            = account.shortfall == NotifyShortfall::expired || account.shortfall == NotifyShortfall::locked;
        if (dead) {
            const DeadSessionCause cause = account.shortfall == NotifyShortfall::expired ? DeadSessionCause::expired
                                                                                        : DeadSessionCause::locked;
            if (known == told.end())
                plan.deadSessions.push_back({account.userName, cause, false});
            else if (known->second.cause != cause || nowMillis - known->second.toldMillis >= retellMillis)
                plan.deadSessions.push_back({account.userName, cause, true});
            continue;
        }
        // Alive only when the service said so: no network says nothing.
        if (known != told.end() && account.shortfall != NotifyShortfall::noNetwork && !report.noNetwork)
            plan.aliveAgain.push_back(account.userName);
    }
    const std::int64_t yesterday = serviceDayOfMillis(nowMillis) - 1;
    if (digestSentDay < yesterday)
        plan.digestDay = yesterday;
    return plan;
}

} // namespace dovrane
