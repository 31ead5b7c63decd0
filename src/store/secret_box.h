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
    // form otherwise. Creates the key file (and its directory) on first need.
    // Nothing when the key cannot be read or made, or encryption fails; the
    // caller must then not write the field at all.
    std::optional<std::string> protect(std::string_view value);

    // The value of a stored field. A field without the marker, with a rest
    // that is not Base64, or that does not decrypt under this user's key
    // (another user's or machine's file, a damaged or altered field) is its
    // own value. Never creates the key file.
    std::string reveal(std::string_view field);

private:
    enum class KeyState { unread, present, absent };
    bool haveKey(bool create);

    std::filesystem::path keyFile_;
    KeyState state_ = KeyState::unread;
    std::array<unsigned char, 32> key_{};
};

} // namespace dovrane
