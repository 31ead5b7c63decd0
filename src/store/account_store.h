#pragma once

#include "program/app_context.h"
#include "store/key_store.h"

#include <string>
#include <vector>

namespace dovrane {

// The account file Sign_User.dat in context.dataDir: records of user name,
// password field and BDUSS field joined by "|", each ended by "-!!-". The
// store writes both secret fields in the protected form (secret_box.h) and
// reads either form. A record whose protected fields the user's key does not
// open (the key is missing, locked in the keyring, or another one) loads as a
// locked account, and every save keeps it byte for byte, so that the right
// key, put back, opens it again. While the file holds such a record no new
// key is made, and a key that opens none of the stored records seals
// nothing: a save that would need it fails and tells why. The key is where
// context.keyStore keeps it (key_store.h), which has its own notices.
inline constexpr char accountFileName[] = "Sign_User.dat";

struct StoredAccounts {
    std::vector<AccountEntry> accounts; // in file order, secrets in the clear
    bool fileHadContent = false; // the caller sums up only a file with contents
    // The file is there but could not be read (or is far too large): no
    // accounts, yet not an empty file either.
    bool unreadable = false;
};

// Why a save of the account file did not happen.
struct AccountSaveFailure {
    enum class Kind {
        none,
        failed, // the file could not be read or written, or the name cannot be stored
        keyRefused, // the key cannot seal the secrets (missing, damaged, another, locked away)
    };
    Kind kind = Kind::none;
    std::string keyProblem; // keyRefused: why and what helps (GBK, from the key store)

    explicit operator bool() const { return kind != Kind::none; }
};

// Reads the account file. Creates an empty file when there is none.
StoredAccounts readAccountFile(const AppContext& context);

// Adds one record at the end of the file, the old records kept byte for byte;
// a missing file is created (owner-only). True when written; otherwise
// `failure` (when given) says why, and the file is as it was (also for a user
// name the format cannot hold).
bool appendAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss, AccountSaveFailure* failure = nullptr);

// Gives every record of the user the new password and BDUSS (a locked record
// of the user becomes a new, unlocked one) and rewrites the file. Does nothing (false) when no loaded account
// has that name. True when written; otherwise `failure` says why.
bool updateAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss, AccountSaveFailure* failure = nullptr);

// Drops every record of the user and rewrites the file. Does nothing (false)
// when no loaded account has that name. True when written; otherwise
// `failure` says why.
bool deleteAccount(AppContext& context, const std::string& userName, AccountSaveFailure* failure = nullptr);

// How many records of the account file hold protected secrets and how many
// of those the given key opens: whether a key is the stored accounts' key.
struct KeyFit {
    std::size_t sealed = 0;
    std::size_t opened = 0;
    bool unreadable = false; // the file is there but cannot be read
};
KeyFit keyFitOf(const AppContext& context, const SecretKeyBytes& key);

// Whether a user name survives a trip through the file: it must hold neither
// separator and must not end in the middle of a two-byte character, which
// would swallow the "|" after it.
bool isStorableUserName(const std::string& userName);

} // namespace dovrane
