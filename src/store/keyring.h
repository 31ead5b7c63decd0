#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrane::keyring {

// The desktop keyring through the freedesktop Secret Service on the session
// bus (libsecret's synchronous calls). Every account key the user has had is
// one item of the user's default collection, labelled "Dovrane 账号密钥" and
// found by its attributes application=dovrane, kind=account-key and
// xdg:schema (the schema's name), told apart by fingerprint= (the key's
// fingerprint, key_store.h) and ordered by added= (when it was stored, Unix
// milliseconds); its secret is the key's text. An item from before there were
// several keys has neither of the last two. Storing a key never replaces the
// item of another key.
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
inline constexpr char fingerprintAttribute[] = "fingerprint";
inline constexpr char addedAttribute[] = "added";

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
    // For tests: runs once a call has found the service running, before it
    // talks to it.
    std::function<void()> afterServiceFound;
};

// One account key item.
struct KeyItem {
    std::string secret;
    std::string fingerprint; // its attribute; empty for an item from before
    std::int64_t added = 0; // its attribute; 0 when it has none
    KeyItem() = default;
    KeyItem(KeyItem&&) = default;
    KeyItem& operator=(KeyItem&&) = default;
    ~KeyItem(); // wipes the secret
};

struct Lookup {
    Answer answer = Answer::noService;
    std::vector<KeyItem> items; // when answer is done: every account key item, at least one
    std::string detail; // what went wrong (GBK), for messages; never a secret
};

// Every account key item with its secret (locked ones are unlocked when the
// service can ask the user). notFound when there is none; locked when there
// are only items that stay locked.
Lookup findKeyItems(const Limits& limits);

struct Result {
    Answer answer = Answer::noService;
    std::string detail; // as in Lookup
};

// Stores the secret as the account key item of that fingerprint in the
// default collection, replacing only an item of the same fingerprint.
Result storeKeyItem(std::string_view secret, std::string_view fingerprint, std::int64_t addedMillis,
                    const Limits& limits);

// Removes every account key item.
Result removeKeyItems(const Limits& limits);

} // namespace dovrane::keyring
