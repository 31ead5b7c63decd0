#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

// The account file's password and BDUSS fields are kept as "dpapi:" followed by
// the Base64 text of nonce || ciphertext || tag: AES-256-GCM with a fresh
// 12-byte nonce per field, under a random 32-byte key that belongs to the user
// and lives in its own owner-only file (AppContext::secretKeyFile).
inline constexpr std::string_view protectedFieldMarker = "dpapi:";

// Whether a key may be made when there is none yet.
enum class NewKey { allowed, refused };

// Protects and reveals the fields of one account file operation. The key file
// is read at most once per codec, however many fields pass through it, and
// the key bytes are wiped when the codec goes.
class SecretFieldCodec final {
public:
    explicit SecretFieldCodec(std::filesystem::path keyFile);
    ~SecretFieldCodec();
    SecretFieldCodec(const SecretFieldCodec&) = delete;
    SecretFieldCodec& operator=(const SecretFieldCodec&) = delete;

    // The field text for a value: empty for an empty value, the protected
    // form otherwise. Creates the key file (and its directory) on first need
    // unless newKey says no. Nothing when the key cannot be read or made, or
    // encryption fails; the caller must then not write the field at all.
    std::optional<std::string> protect(std::string_view value, NewKey newKey = NewKey::allowed);

    // The value of a stored field. A field without the marker, or whose rest
    // is not Base64 of something as long as a sealed value, is clear text: its
    // own value. A field in the protected form that this user's key does not
    // open (no key, a different or damaged key, an altered field) gives
    // nothing: its text is no password or token. Never creates the key file.
    std::optional<std::string> reveal(std::string_view field);

    // Whether the last look for the key found no key file at all (as against
    // a file that is not a key, or one that could not be made).
    bool keyMissing() const { return state_ == KeyState::missing; }

private:
    enum class KeyState { unread, present, missing, unusable };
    bool haveKey(NewKey newKey);

    std::filesystem::path keyFile_;
    KeyState state_ = KeyState::unread;
    std::array<unsigned char, 32> key_{};
};

} // namespace dovrane
