#pragma once

#include "program/account_entry.h"
#include "program/run_outcome.h"
#include "program/session_status.h"

#include <chrono>
#include <string>
#include <vector>

namespace dovrane {

struct HistoryProblem;

// A one-click run that did not start.
enum class RunRefusal {
    noAccount, // no account is stored
    runElsewhere, // another process signs on this data directory now
    // The do-not-sign list is there but cannot be read (a link, no
    // permission): signing without it could sign what the user forbade.
    skipListLink,
    skipListUnreadable,
};

// A sign run has its tasks and starts signing.
struct RunStart {
    int taskTotal = 0;
};

// One task of a run has ended (its first attempt; re-signs are not counted again).
struct TaskEnd {
    std::string userName; // GBK
    std::string forumName; // GBK
    std::string code; // empty: no reply
    TaskVerdict verdict = TaskVerdict::failed;
    // The run's counts after this task.
    int done = 0;
    int signedCount = 0;
    int failedCount = 0;
};

// What the sign history could not do for a run, and what follows for the run.
enum class HistoryConsequence {
    notRecorded, // the run goes on without a record
    signAllNotRecorded, // only-what-is-left cannot be told: everything is signed, without a record
    signAll, // only-what-is-left cannot be told: everything is signed
    laterNotRecorded, // the record stopped halfway
};

// One account's session as the last check found it.
struct SessionReport {
    std::string userName; // GBK
    SessionStatus status = SessionStatus::unreachable;
    LockReason lockReason = LockReason::none; // when locked: why
};

// An account as the windows list it.
struct AccountView {
    std::string userName; // GBK
    bool locked = false;
};

// What the status bar sums up: the accounts and the forums they sign.
struct AccountSummary {
    int accounts = 0;
    int locked = 0;
    // Unknown until every account has been listed.
    bool forumsKnown = false;
    int forums = 0;
};

// The update page names a version other than this one.
struct UpdateNotice {
    std::string version; // as the page names it; empty when it names none readably
    std::string pageUrl; // where the new version is to be had
};

// What the program tells whoever presents it (the window, the terminal):
// events in its own terms, from the threads the core works on, in the order
// they happened on each thread. An observer returns quickly and never calls
// back into the work that told it; nothing waits for what it shows.
class ProgramEvents {
public:
    virtual ~ProgramEvents() = default;

    // A one-click run.
    virtual void runRefused(RunRefusal) { }
    virtual void listingStarted() { }
    virtual void listingEnded() { }
    virtual void runStarted(const RunStart&) { }
    virtual void taskEnded(const TaskEnd&) { }
    // The service asked the account to slow down: it waits this long.
    virtual void accountPaused(const std::string& /*userName*/, std::chrono::milliseconds /*wait*/) { }
    // Every task has had its first attempt.
    virtual void signingFinished() { }
    // The failed forums are signed once more.
    virtual void retryStarted() { }
    // The run is over: its data directory is free again and its history
    // committed. Not told for a run that was cancelled.
    virtual void runEnded(const RunOutcome&) { }
    // The run was cancelled (the program is closing, a stop signal): what it
    // did until then, nothing summed up or logged. The data directory is free.
    virtual void runInterrupted(const RunOutcome&) { }
    virtual void historyTrouble(const HistoryProblem&, HistoryConsequence) { }

    // The stored accounts changed (loaded, added, deleted).
    virtual void accountsChanged(const std::vector<AccountView>&) { }
    // Every stored account's session was checked. `firstTimeLocked`: the
    // locked accounts among them have not been told of since the start.
    virtual void sessionsChecked(const std::vector<SessionReport>&, bool /*firstTimeLocked*/) { }
    virtual void accountSummary(const AccountSummary&) { }
    // Where the accounts' key is, when that needs saying (GBK, from the key store).
    virtual void keyNotice(const std::string& /*text*/) { }
    virtual void newVersion(const UpdateNotice&) { }
};

} // namespace dovrane
