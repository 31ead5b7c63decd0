#pragma once

#include "program/program_events.h"
#include "program/run_outcome.h"
#include "store/account_store.h"

#include <string>

namespace dovrane {

// The status bar's idle text (GBK), shown when nothing runs.
extern const char idleStatusText[];
// The caption of the run summary's box.
extern const char runSummaryCaption[];
// The caption of the program's other boxes.
extern const char messageCaption[];

// What a refused one-click says.
std::string runRefusalText(RunRefusal refusal);

// The summary of a finished run: "签到完毕！", the failed forums, those that
// failed again at the re-sign (only when the re-sign ran), the skipped ones,
// those the service kept refusing, then each account's counts and every
// account that was not wholly signed and why.
std::string formatRunSummary(const RunOutcome& outcome);

// Why an account was not wholly signed, in a few words; empty for none.
std::string shortfallText(AccountShortfall shortfall);

// One account's counts: "新签到 3 个，已签过 1 个，跳过 0 个，失败 1 个".
std::string tallyText(const AccountTally& tally);

// What follows for the run from a history problem ("本次签到不记录", ...).
std::string historyConsequenceText(HistoryConsequence consequence);

// The message that names the accounts whose sessions have expired or are
// locked, and what helps.
std::string expiredSessionText(const std::string& userName);
// A locked account's words say why (a key file lost or replaced, a key that
// is no key, a keyring locked or out of reach) and what helps; an account
// is never to be logged in again or deleted for a keyring that cannot be had.
std::string lockedAccountsText(const std::vector<std::string>& userNames, LockReason reason = LockReason::none);
// One locked account, named on its own (the command line's line per account).
std::string lockedAccountText(const std::string& userName, LockReason reason = LockReason::none);

// Why the account file was not written: "保存账号失败！" for a store,
// "保存更改出错" for a deletion, then what the key store said when it was the key.
enum class AccountSaveAction { store, remove };
std::string accountSaveFailureText(const AccountSaveFailure& failure, AccountSaveAction action);

// A refused login: "登陆失败！" and the service's own words, or
// "登陆失败！未知错误！" when it gave none.
std::string loginRefusedText(const std::string& reason);

// The status bar's accounts and forums parts.
std::string accountsPartText(const AccountSummary& summary);
std::string forumsPartText(const AccountSummary& summary);

// The paused account's status line: "[name]签到过快，暂停3秒".
std::string pausedText(const std::string& userName, std::chrono::milliseconds wait);

} // namespace dovrane
