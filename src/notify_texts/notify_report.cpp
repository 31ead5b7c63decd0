/*
 * Reduces the outcome of a run to the smaller report that the notice texts are built from. Each
 * account is converted on its own, in the order of the outcome, and the flag for the whole run is
 * worked out last. The report holds its own copies of the names and codes, so it does not depend
 * on the outcome staying alive.
 */
#include "notify_texts/notify_report.h"

#include <algorithm>

namespace dovrane {

NotifyRunReport notifyReportOf(const RunOutcome& outcome)
{
    NotifyRunReport report;
    for (const AccountOutcome& account : outcome.accounts) {
        NotifyAccountReport told;
        told.userName = account.userName;
        const AccountTally tally = account.tally();
        told.signedNow = tally.signedNow;
        told.alreadySigned = tally.alreadySigned;
        told.skipped = tally.skipped;
        told.failed = tally.failed;
        for (const ForumOutcome& forum : account.forums)
            if (forum.verdict == TaskVerdict::failed)
                told.failedForums.push_back({forum.forumName, forum.code});
        // The two enums are matched by hand here: unreachable becomes noNetwork, and none leaves
        // the struct's default in place.
        switch (account.shortfall()) {
        case AccountShortfall::expired:
            told.shortfall = NotifyShortfall::expired;
            break;
        case AccountShortfall::locked:
            told.shortfall = NotifyShortfall::locked;
            break;
        case AccountShortfall::unreachable:
            told.shortfall = NotifyShortfall::noNetwork;
            break;
        case AccountShortfall::notListed:
            told.shortfall = NotifyShortfall::notListed;
            break;
        case AccountShortfall::none:
            break;
        }
        report.accounts.push_back(std::move(told));
    }
    // If every account is locked, not reaching the service says nothing about the network. any_of
    // is also false for an empty list, so neither case sets noNetwork.
    const bool anyUsable = std::any_of(outcome.accounts.begin(), outcome.accounts.end(),
                                       [](const AccountOutcome& account) { return account.session != SessionStatus::locked; });
    report.noNetwork = anyUsable && !outcome.reachedService();
    return report;
}

} // namespace dovrane
