#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace dovrane::keyring {

// The desktop keyring through the freedesktop Secret Service on the session
// bus (libsecret's synchronous calls). The account key is one item of the
// user's default collection, labelled "Dovrane 账号密钥" and found by its
// attributes application=dovrane, kind=account-key and xdg:schema (the
// schema's name); its secret is the key's text (key_store.h).
//
// Every call first asks on a connection of its own whether a Secret Service
// runs on the session bus, and ends within its time limits however the
// service behaves: one that does not answer is given up on. A keyring that
// is not running is not started: on a server or in a timer outside a desktop
// session, starting one would only find its collection locked with nobody
// there to unlock it.

inline constexpr char itemLabelUtf8[] =
    "Dovrane \xE8\xB4\xA6\xE5\x8F\xB7\xE5\xAF\x86\xE9\x92\xA5"; // "Dovrane 账号密钥"
inline constexpr char applicationAttribute[] = "dovrane";
inline constexpr char kindAttribute[] = "account-key";
inline constexpr char schemaName[] = "io.github.dovrane.Dovrane.AccountKey"; // its xdg:schema attribute

enum class Answer {
    done, // found (lookups), stored or removed
    notFound, // the service answered and holds no such item
    locked, // the item, or the collection a new one goes to, is locked and was not unlocked here
    noService, // no session bus, or no Secret Service running on it
    noAnswer, // the service did not answer within the time limit
    refused, // the service answered with an error (the detail says which)
};

struct Limits {
    // For each call that the service should answer at once.
    std::chrono::milliseconds answer{3000};
    // For unlocking, when the service asks the user for the keyring's
    // password: a person needs time to type it.
    std::chrono::milliseconds unlockPrompt{60000};
};

struct Lookup {
    Answer answer = Answer::noService;
    std::string secret; // the item's secret when answer is done
    std::string detail; // what went wrong (GBK), for messages; never a secret
    Lookup() = default;
    Lookup(Lookup&&) = default;
    Lookup& operator=(Lookup&&) = delete;
    ~Lookup(); // wipes the secret
};

// The account key's item: its secret when it is there and unlocked (a locked
// one is unlocked when the service can ask the user).
Lookup findKeyItem(const Limits& limits);

struct Result {
    Answer answer = Answer::noService;
    std::string detail; // as in Lookup
};

// Stores the secret in the account key's item of the default collection,
// replacing the item that is there.
Result storeKeyItem(std::string_view secret, const Limits& limits);

// Removes every account key item.
Result removeKeyItems(const Limits& limits);

} // namespace dovrane::keyring
