#pragma once

#include "program/account_entry.h"
#include "store/key_store.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

// The account file's password and BDUSS fields are kept as "dpapi:" followed by
// the Base64 text of nonce || ciphertext || tag: AES-256-GCM with a fresh
// 12-byte nonce per field, under a random 32-byte key that belongs to the user
// and lives in the desktop keyring or in its own owner-only file (key_store.h).
// The nonce begins with the 4-byte id of the key that sealed it (keyIdOf) and
// ends in 8 random bytes, so that of several keys the sealing one is tried
// first; fields sealed before carry 12 random bytes and are tried with every
// key at hand. The tag, not the id, decides whether a key opens a field.
inline constexpr std::string_view protectedFieldMarker = "dpapi:";

// Whether records sealed under a key not at hand stay in the file as they
// are. While they do, no new key is made and a key that opens none of the
// stored records seals nothing: either would seal new secrets under a key
// other than theirs, and putting the right key back would lock the new ones.
enum class LockedRecords { none, kept };

// Protects and reveals the fields of one account file operation. The key is
// looked up at most once per codec (in the key file or the keyring, as the
// key store says), however many fields pass through it, and the key bytes
// are wiped when the codec goes.
class SecretFieldCodec final {
public:
    // The key in the key file alone.
    explicit SecretFieldCodec(std::filesystem::path keyFile);
    // The key where the store keeps it; a null store is the key file alone.
    SecretFieldCodec(std::filesystem::path keyFile, std::shared_ptr<KeyStore> store);
    // A given key, nothing looked up or made (to try a key on stored fields).
    explicit SecretFieldCodec(const SecretKeyBytes& key);
    ~SecretFieldCodec();
    SecretFieldCodec(const SecretFieldCodec&) = delete;
    SecretFieldCodec& operator=(const SecretFieldCodec&) = delete;

    // The field text for a value: empty for an empty value, the protected
    // form otherwise. Makes the key on first need, unless records are kept
    // locked. Nothing when the key cannot be had or may not seal (see
    // LockedRecords), or encryption fails; the caller must then not write the
    // field at all, and keyProblem says why when it was the key.
    std::optional<std::string> protect(std::string_view value, LockedRecords locked = LockedRecords::none);

    // The value of a stored field. A field without the marker, or whose rest
    // is not Base64 of something as long as a sealed value, is clear text: its
    // own value. A field in the protected form that this user's key does not
    // open (no key, a different or damaged key, an altered field) gives
    // nothing: its text is no password or token. Never makes a key.
    std::optional<std::string> reveal(std::string_view field);

    // Whether the last look for the key found none where it is kept (as
    // against a key that is not one, or one that could not be had or made).
    bool keyMissing() const { return state_ == State::found && found_.status == KeyStatus::missing; }

    // How many protected fields passed through reveal, how many a key at hand
    // opened, and how many of those were opened by a key other than the
    // current one (they are sealed anew under it when they are written).
    std::size_t sealedFieldsSeen() const { return sealedSeen_; }
    std::size_t sealedFieldsOpened() const { return sealedOpened_; }
    std::size_t openedByOtherKeys() const { return openedByOthers_; }

    // Why a protected field that reveal could not open stays shut.
    LockReason lockReason() const;

    // Why the last protect gave nothing because of the key: what is wrong and
    // what helps (GBK); empty when it was not the key.
    std::string keyProblem() const;

private:
    enum class State { unread, found, given };
    bool haveKey(LockedRecords locked);

    std::filesystem::path keyFile_;
    std::shared_ptr<KeyStore> store_;
    State state_ = State::unread;
    FoundKey found_;
    bool keyRefused_ = false; // the last protect gave nothing because of the key
    bool wrongKey_ = false; // ... because the key opens no stored record
    std::size_t sealedSeen_ = 0;
    std::size_t sealedOpened_ = 0;
    std::size_t openedByOthers_ = 0;
};

} // namespace dovrane
