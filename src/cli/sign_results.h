#pragma once

#include "forum/session_check.h"
#include "program/account_entry.h"
#include "program/sign_outcome.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dovrane::cli {

enum class Verdict { signedNow, alreadySigned, skipped, failed };

// One task of the run as it ended: after the re-sign, when there was one.
struct ForumResult {
    std::string forumName; // GBK
    std::string code; // the last code the service gave; empty: no reply
    std::string firstCode; // the code before the re-sign, when re-signed
    bool skipped = false;
    bool resigned = false;
    Verdict verdict() const;
};

struct AccountResult {
    std::string userName; // GBK
    SessionStatus session = SessionStatus::unreachable;
    std::vector<ForumResult> forums; // in task order
    LockReason lockReason = LockReason::none; // when locked
    // False when the forums it follows could not be listed: only its local
    // forums were signed, and the run is no success.
    bool listed = true;
};

struct Tally {
    int signedNow = 0;
    int alreadySigned = 0;
    int skipped = 0;
    int failed = 0;
};

// Gathers the outcomes the run reports (from its worker threads) and puts
// them together per account when the run is over.
class SignResultCollector final {
public:
    void record(const SignOutcome& outcome);
    // The run's results: one entry per account, in account order.
    std::vector<AccountResult> results(const std::vector<AccountEntry>& accounts,
                                       const std::vector<SessionStatus>& sessions,
                                       const std::vector<std::string>& unlistedAccounts = {}) const;

private:
    mutable std::mutex mutex_;
    std::map<int, SignOutcome> firsts_; // by task position
    std::map<int, SignOutcome> resigns_; // by the position of the task re-signed
};

Tally tallyOf(const std::vector<AccountResult>& results);

// The exit status of `dovrane sign` for a finished run: 0 when every forum
// was signed or skipped, 1 when some failed after the re-sign, an account's
// forums could not be listed, or its session has expired or it is locked,
// 2 when every account is locked (none could sign), 3 when nothing reached
// the service at all.
int signExitStatus(const std::vector<AccountResult>& results);

// The run as one line of JSON (UTF-8). A skipped forum was not asked
// about: its code is null.
std::string formatResultJson(const std::vector<AccountResult>& results, int status);

// A run that never started, as one line of JSON of the same shape: the
// status, why ("refused": "another_run", "no_accounts", "unusable_files" or
// "stopped"), no counts and no accounts.
std::string formatRefusedJson(int status, const std::string& reason);

// The counts of the run as a line for people (UTF-8).
std::string formatTally(const Tally& tally);

// What went wrong, for a desktop notice: a title and a body naming the
// accounts (UTF-8); nothing when all went well.
struct ProblemNotice {
    std::string title;
    std::string body;
};
std::optional<ProblemNotice> problemNotice(const std::vector<AccountResult>& results);

} // namespace dovrane::cli
