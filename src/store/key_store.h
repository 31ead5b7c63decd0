#pragma once

#include "store/keyring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dovrane {

// The per-user key that protects the account file's secrets: 32 random bytes.
inline constexpr std::size_t secretKeySize = 32;
using SecretKeyBytes = std::array<unsigned char, secretKeySize>;

// A key's fingerprint: 16 lower-case hexadecimal digits of a SHA-256 digest
// over the key; tells keys apart without showing them.
std::string keyFingerprint(const SecretKeyBytes& key);
// The first 4 bytes of that digest: what a sealed field carries of its key.
inline constexpr std::size_t keyIdSize = 4;
using KeyId = std::array<unsigned char, keyIdSize>;
KeyId keyIdOf(const SecretKeyBytes& key);

// Where the keys are kept. automatic: in the desktop keyring when a Secret
// Service answers on the session bus, otherwise in the owner-only key file
// (AppContext::secretKeyFile). file and keyring force one of the two.
//
// Every key the user has had is kept, because a record it sealed may still
// exist (in another data directory, in a copy): the keyring holds one item
// per key, and beside the key file, which holds the current key, each earlier
// key has a file of its own named after the key file and its fingerprint
// (secret.key.<fingerprint>). New secrets are sealed under the current key:
// the one added last.
enum class KeyStoreChoice { automatic, file, keyring };

// Forces a choice for the window and the command line ("file" or "keyring");
// the command line's --key-store overrides it.
inline constexpr char keyStoreVariable[] = "DOVRANE_KEY_STORE";

enum class KeyPlace { file, keyring };

// What the keyring said at the last look, for telling why a record stays locked.
enum class KeyringReach {
    notAsked, // the key store keeps keys in the file only
    answered, // it answered, with keys or without
    locked, // it is locked and could not be unlocked here
    unreachable, // no session bus, no Secret Service on it, or it did not answer
};

// How the store words what it tells: whole sentences with the key file's
// name (a line on standard error), or a few words that fit the status bar.
enum class KeyNotices { full, brief };

enum class KeyStatus {
    present,
    missing, // no key where it is kept
    damaged, // the file or the keyring item holds something that is not a key
    keyringLocked, // the keyring is locked and cannot be unlocked here
    keyringUnavailable, // the keyring was asked for and none answers
    badChoice, // DOVRANE_KEY_STORE names neither place
    notMade, // a new key could not be made
};

// What a look for the keys found. Wipes the keys when it goes.
struct FoundKey {
    KeyStatus status = KeyStatus::missing; // of the current key
    KeyPlace place = KeyPlace::file; // where the current key is, or where a new one goes
    SecretKeyBytes key{}; // the current key, when present
    std::vector<SecretKeyBytes> others; // every other key at hand (also when none is current)
    std::string why; // GBK: what is wrong (damaged, unavailable, not made)
    KeyringReach keyring = KeyringReach::notAsked;
    std::string keyringDetail; // GBK: why it could not be reached
    FoundKey() = default;
    FoundKey(KeyStatus s, KeyPlace p, std::string w = {});
    FoundKey(const FoundKey&);
    FoundKey& operator=(const FoundKey&);
    ~FoundKey();
};

// Finds and makes keys where the program keeps them, adds imported ones,
// moves key files into the keyring when it answers, and says (once each, in
// notices) where a key went when that is not the keyring. No key is ever
// replaced or removed, except a key file once the keyring holds its key.
//
// Its calls may block on the keyring (each within its time limits), so they
// belong where the account store's work runs, never on the window's thread.
// They may come from several threads; one runs at a time.
class KeyStore final {
public:
    explicit KeyStore(KeyStoreChoice choice, keyring::Limits limits = {},
                      KeyNotices notices = KeyNotices::full);
    // A store that finds no key and makes none, for a choice that names no
    // place; why says so (GBK).
    static std::shared_ptr<KeyStore> refusing(std::string why);

    KeyStoreChoice choice() const { return choice_; }

    // Every key at hand, never a new one. With the keyring in use, each key
    // file is moved in: stored, read back and compared, and only then
    // removed; if any step fails the file stays and its key is used from there.
    FoundKey find(const std::filesystem::path& keyFile);

    // Makes a new key where found.place says (after find said missing). With
    // the keyring locked none is made; when the keyring refuses it otherwise
    // and the choice is automatic, the key goes to the file.
    FoundKey create(const std::filesystem::path& keyFile, KeyPlace place);

    // Adds the given keys where keys are kept now, the first as the current
    // key; the keys there stay.
    FoundKey put(const std::filesystem::path& keyFile, const std::vector<SecretKeyBytes>& keys);

    // What the user should hear about where the key is (GBK), each text once
    // per store; empty when there is nothing new.
    std::vector<std::string> takeNotices();

    // For tests that need the read-back to differ: runs after a key was
    // stored in the keyring and before it is read back.
    void setAfterKeyringStore(std::function<void()> hook);

private:
    FoundKey withoutKeyring(const std::filesystem::path& keyFile, const std::string& detail,
                            KeyringReach reach);
    FoundKey fromKeyring(const std::filesystem::path& keyFile, keyring::Lookup lookup);
    bool storeAndReadBack(const SecretKeyBytes& key, keyring::Result& failure);
    // Each text once; brief is what the status bar shows instead.
    void notice(std::string text, const char* brief);
    void noteAnswer(const keyring::Result& result);

    KeyStoreChoice choice_;
    keyring::Limits limits_;
    KeyNotices notices_;
    std::string refusal_; // set: every look finds badChoice
    std::mutex mutex_;
    // The keyring did not answer once: the rest of the run does not wait for it again.
    bool keyringSilent_ = false;
    std::string silentDetail_;
    std::int64_t lastAdded_ = 0; // when this store last added a key to the keyring
    std::optional<std::string> unreachableDetail_; // why the keyring could not be reached, once it could not
    std::vector<std::string> pending_;
    std::set<std::string> told_;
    std::function<void()> afterKeyringStore_;
};

struct KeyStoreSetting {
    std::shared_ptr<KeyStore> store; // always set; a refusing one when error is set
    std::string error; // GBK; empty when the choice is valid
};

// The program's key store: the --key-store value when given, otherwise the
// environment variable's (keyStoreVariable), otherwise automatic. Accepts
// "file" and "keyring".
KeyStoreSetting chooseKeyStore(const std::optional<std::string>& option, const char* environmentValue,
                               KeyNotices notices = KeyNotices::full);

// The key as one line of text (Base64, without the line end), as `dovrane
// key export` writes it and the keyring item holds it.
std::string keyText(const SecretKeyBytes& key);

// A key from such text (white space around it ignored) or from the 32 bytes
// of a key file; nothing for anything else.
std::optional<SecretKeyBytes> keyFromText(std::string_view text);

// The keys of an export: one such line per key (empty lines ignored), or the
// 32 bytes of a key file; nothing when any line is no key.
std::optional<std::vector<SecretKeyBytes>> keysFromText(std::string_view text);

// Where the key is, for messages (GBK): the key file's name or the keyring's item.
std::string keyPlaceText(KeyPlace place, const std::filesystem::path& keyFile);

} // namespace dovrane
