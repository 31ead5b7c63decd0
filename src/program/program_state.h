#pragma once

#include "program/account_entry.h"
#include "program/program_events.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace dovrane {

// The one process-wide record. Accounts, settings, the start-up marker and the
// login scratch values are written only by the commands, which run one at a
// time on the command queue's thread; that thread reads them freely. Any other
// thread (the windows) reads accounts and settings through the copies below,
// and the commands replace them under `mutex`. A sign run works on copies of
// its own (sign_run.h).
struct ProgramState {
    std::vector<AccountEntry> accounts;
    SignSettings settings;
    // What the last check found of each account's session (in account order).
    std::vector<SessionReport> sessions;
    mutable std::mutex mutex; // guards accounts, settings and sessions against readers on other threads

    // Appended at the end of each run, shown and cleared by the settings
    // window: guarded by signLogLock.
    std::vector<std::string> signLog;
    mutable std::mutex signLogLock;

    std::string startupMarker;
    // The locked accounts have been named in a message since the program started.
    bool lockedAccountsTold = false;
    std::string captchaId;
    std::string loginBduss;
    // From the click that starts a login until that login has ended: a
    // second click meanwhile does nothing.
    std::atomic<bool> loginActive{false};
};

// What other threads read: copies taken under the state's mutex.
std::vector<AccountEntry> copyAccounts(const ProgramState& state);
SignSettings copySettings(const ProgramState& state);
std::vector<SessionReport> copySessions(const ProgramState& state);

// For the commands: replace the accounts or the settings as one change.
void replaceAccounts(ProgramState& state, std::vector<AccountEntry> accounts);
void replaceSettings(ProgramState& state, SignSettings settings);
void replaceSessions(ProgramState& state, std::vector<SessionReport> sessions);

} // namespace dovrane
