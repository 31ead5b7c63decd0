#pragma once

#include "program/run_outcome.h"

#include <optional>
#include <string>

namespace dovrane::cli {

// The exit status of `dovrane sign` for a finished run: 0 when the run is
// complete (every account signed in and listed, every forum signed or
// skipped), 1 when some forum failed after the re-sign or an account's forums
// could not be listed or its session has expired or it is locked, 2 when
// every account is locked (none could sign), 3 when nothing reached the
// service at all.
int signExitStatus(const RunOutcome& outcome);

// The run as one line of JSON (UTF-8). A skipped forum was not asked
// about: its code is null.
std::string formatResultJson(const RunOutcome& outcome, int status);

// A run that never started, as one line of JSON of the same shape: the
// status, why ("refused": "another_run", "no_accounts", "unusable_files" or
// "stopped"), no counts and no accounts.
std::string formatRefusedJson(int status, const std::string& reason);

// A run stopped before it started signing, as one line of JSON of the same
// shape: the status, "interrupted": true, no counts and no accounts.
std::string formatInterruptedJson(int status);

// The counts of the run as a line for people (UTF-8).
std::string formatTally(const AccountTally& tally);

// What the run's text output says after the counts (UTF-8 lines): every
// account not wholly signed and why, and a run that signed nothing because
// everything was signed earlier today.
std::string formatShortfalls(const RunOutcome& outcome);

// What went wrong, for a desktop notice: a title and a body naming the
// accounts (UTF-8); nothing when all went well.
struct ProblemNotice {
    std::string title;
    std::string body;
};
std::optional<ProblemNotice> problemNotice(const RunOutcome& outcome);

} // namespace dovrane::cli
