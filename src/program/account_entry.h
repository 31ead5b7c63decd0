#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace dovrane {

// Why an account's stored secrets could not be opened.
enum class LockReason {
    none,
    keyMissing, // no key at hand at all
    wrongKey, // keys are at hand, but none is the one that sealed it
    keyDamaged, // where the key is kept holds something that is no key
    keyringLocked, // the desktop keyring, which may hold its key, is locked
    keyringUnreachable, // the desktop keyring, which may hold its key, cannot be reached
};

// One logged-in Baidu account. Texts are GBK; bduss is the cookie text
// "BDUSS=" followed by the token, exactly as the login produced it.
struct AccountEntry {
    std::string userName;
    std::string password;
    std::string bduss;
    // The stored secrets could not be revealed (the key that protects them is
    // missing or another one): password and bduss are empty, the session is
    // not checked and nothing is signed until the user logs the account in
    // again.
    bool locked = false;
    LockReason lockReason = LockReason::none; // when locked
};

// The first account of that user name (exact bytes), or null.
inline const AccountEntry* findAccount(const std::vector<AccountEntry>& accounts, const std::string& userName)
{
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const AccountEntry& account) { return account.userName == userName; });
    return found == accounts.end() ? nullptr : &*found;
}

// One forum to sign for one account; owns copies of its texts.
struct SignTask {
    std::string forumName;
    std::string bduss;
    std::string userName;
};

// How long a run may take before what is left is given up (minutes; 0: no limit).
inline constexpr int defaultRunTimeLimitMinutes = 20;

struct SignSettings {
    bool autoStart = false;
    bool retryFailed = false;
    bool autoSign = false;
    int threadCount = 0;
    std::string localForumFile;
    int runTimeLimitMinutes = defaultRunTimeLimitMinutes;
};

} // namespace dovrane
