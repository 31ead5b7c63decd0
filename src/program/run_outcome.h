#pragma once

#include "program/account_entry.h"
#include "program/session_status.h"

#include <chrono>
#include <string>
#include <vector>

namespace dovrane {

// How one forum of a run ended.
enum class TaskVerdict { signedNow, alreadySigned, skipped, failed };

struct ForumOutcome {
    std::string forumName; // GBK
    std::string code; // the last code the service gave; empty: no reply
    std::string firstCode; // the code before the re-sign, when re-signed
    TaskVerdict verdict = TaskVerdict::failed;
    bool resigned = false;
    // Failed because the service kept asking its account to slow down.
    bool slowedDown = false;
    // Never got its answer: the run reached its time limit or was stopped
    // first. Counted as failed.
    bool unfinished = false;
};

// Why an account was not wholly signed, beside its failed forums.
enum class AccountShortfall {
    none,
    expired, // its session has expired: the user must log it in again
    locked, // its stored secrets cannot be opened: nothing was signed
    notListed, // the forums it follows could not be listed
    unreachable, // the service could not be reached for it at all
};

struct AccountTally {
    int signedNow = 0;
    int alreadySigned = 0;
    int skipped = 0;
    int failed = 0;

    AccountTally& operator+=(const AccountTally& other);
};

struct AccountOutcome {
    std::string userName; // GBK
    // As last checked; unreachable when the check got no answer or none was made.
    SessionStatus session = SessionStatus::unreachable;
    // False when the forums it follows could not be listed.
    bool listed = true;
    std::vector<ForumOutcome> forums; // in task order
    LockReason lockReason = LockReason::none; // when locked: why

    AccountTally tally() const;
    AccountShortfall shortfall() const;
};

// A forum of an account, named in the summary's lists.
struct ForumRef {
    std::string userName;
    std::string forumName;
};

// What a finished run did, whole: the one source of its summary, its sign
// log line, the command line's counts, JSON and exit status, and notices.
struct RunOutcome {
    // Every stored account, in the order of the account file.
    std::vector<AccountOutcome> accounts;
    // The forums that failed, in the order they failed; those that failed
    // again at the re-sign; those skipped; those given up after the service
    // kept asking to slow down (also among the failed).
    std::vector<ForumRef> failed;
    std::vector<ForumRef> resignFailed;
    std::vector<ForumRef> skipped;
    std::vector<ForumRef> slowedDown;
    // The re-sign pass ran (retry is on and something failed that could be retried).
    bool retried = false;
    // Only what was left today was signed; how many forums the history
    // already showed signed today (left out of the run).
    bool remainingOnly = false;
    int signedEarlierToday = 0;
    std::chrono::system_clock::time_point endedAt{};
    // The run reached its time limit (minutes) before every forum had its
    // answer; those left are in `unfinished` (and among the failed).
    bool timedOut = false;
    int timeLimitMinutes = 0;
    std::vector<ForumRef> unfinished;
    // The run was stopped (a stop signal) before it ended: what it did so far.
    bool interrupted = false;

    AccountTally tally() const;
    // Forums that end the run unsigned.
    int stillFailed() const;
    // No request of the run got an answer from the service.
    bool reachedService() const;
    // Every stored account was signed in and listed, and each of its forums
    // ended signed or skipped.
    bool complete() const;
    // Accounts that were not wholly signed for a reason of their own.
    std::vector<const AccountOutcome*> shortAccounts() const;
};

} // namespace dovrane
