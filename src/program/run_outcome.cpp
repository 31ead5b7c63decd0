#include "program/run_outcome.h"

#include <algorithm>

namespace dovrane {

AccountTally& AccountTally::operator+=(const AccountTally& other)
{
    signedNow += other.signedNow;
    alreadySigned += other.alreadySigned;
    skipped += other.skipped;
    failed += other.failed;
    return *this;
}

AccountTally AccountOutcome::tally() const
{
    AccountTally tally;
    for (const ForumOutcome& forum : forums) {
        switch (forum.verdict) {
        case TaskVerdict::signedNow:
            ++tally.signedNow;
            break;
        case TaskVerdict::alreadySigned:
            ++tally.alreadySigned;
            break;
        case TaskVerdict::skipped:
            ++tally.skipped;
            break;
        case TaskVerdict::failed:
            ++tally.failed;
            break;
        }
    }
    return tally;
}

AccountShortfall AccountOutcome::shortfall() const
{
    switch (session) {
    case SessionStatus::locked:
        return AccountShortfall::locked;
    case SessionStatus::expired:
        return AccountShortfall::expired;
    case SessionStatus::unreachable: {
        // Unknown at the check: a listed page or any answer to a sign says the service was there.
        const bool answered = std::any_of(forums.begin(), forums.end(), [](const ForumOutcome& forum) {
            return forum.verdict != TaskVerdict::skipped && (!forum.code.empty() || !forum.firstCode.empty());
        });
        if (!listed && !answered)
            return AccountShortfall::unreachable;
        break;
    }
    case SessionStatus::valid:
        break;
    }
    return listed ? AccountShortfall::none : AccountShortfall::notListed;
}

AccountTally RunOutcome::tally() const
{
    AccountTally total;
    for (const AccountOutcome& account : accounts)
        total += account.tally();
    return total;
}

int RunOutcome::stillFailed() const
{
    return tally().failed;
}

bool RunOutcome::reachedService() const
{
    for (const AccountOutcome& account : accounts) {
        if (account.session == SessionStatus::locked)
            continue;
        // A session check or a listing that came back is an answer too.
        if (account.session == SessionStatus::valid || account.session == SessionStatus::expired || account.listed)
            return true;
        for (const ForumOutcome& forum : account.forums)
            if (forum.verdict != TaskVerdict::skipped && (!forum.code.empty() || !forum.firstCode.empty()))
                return true;
    }
    return false;
}

bool RunOutcome::complete() const
{
    return stillFailed() == 0 && shortAccounts().empty();
}

std::vector<const AccountOutcome*> RunOutcome::shortAccounts() const
{
    std::vector<const AccountOutcome*> shortOnes;
    for (const AccountOutcome& account : accounts)
        if (account.shortfall() != AccountShortfall::none)
            shortOnes.push_back(&account);
    return shortOnes;
}

} // namespace dovrane
