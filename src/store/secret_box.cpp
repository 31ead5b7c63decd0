#include "store/secret_box.h"

#include "text/base64.h"
#include "store/atomic_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

namespace dovrane {

namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// Account fields are short; a blob that decodes to more than this is not ours.
constexpr std::size_t maxBlobSize = 1024 * 1024;

// Wipes a string that held key material before it is freed.
struct WipedString {
    std::string text;
    WipedString() = default;
    explicit WipedString(std::string s)
        : text(std::move(s))
    {
    }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    ~WipedString() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

using KeyBytes = std::array<unsigned char, keySize>;

bool readKey(const std::filesystem::path& keyFile, KeyBytes& key)
{
    FileContents file = readWholeFile(keyFile, keySize);
    WipedString bytes(std::move(file.bytes));
    if (file.status != ReadStatus::ok || bytes.text.size() != keySize)
        return false;
    std::copy(bytes.text.begin(), bytes.text.end(), key.data());
    return true;
}

bool keyFileExists(const std::filesystem::path& keyFile)
{
    std::error_code error;
    // A file that cannot even be looked at counts as there: it is not replaced.
    return std::filesystem::symlink_status(keyFile, error).type() != std::filesystem::file_type::not_found;
}

// Makes a new key file. Another instance may make the key at the same
// moment: whichever file lands first is the key for both.
bool createKey(const std::filesystem::path& keyFile, KeyBytes& key)
{
    std::error_code error;
    if (const auto directory = keyFile.parent_path(); !directory.empty()) {
        std::filesystem::create_directories(directory, error);
        if (error)
            return false;
    }
    KeyBytes fresh;
    const bool made = RAND_bytes(fresh.data(), static_cast<int>(keySize)) == 1;
    WipedString contents(std::string(reinterpret_cast<const char*>(fresh.data()), keySize));
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!made)
        return false;
    if (createFileAtomically(keyFile, contents.text, ownerOnly) == CreateResult::failed)
        return false;
    return readKey(keyFile, key);
}

std::optional<std::string> encrypt(const KeyBytes& key, std::string_view plain)
{
    std::string blob(nonceSize + plain.size() + tagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    if (RAND_bytes(out, static_cast<int>(nonceSize)) != 1)
        return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr)
            == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), out) == 1
        && EVP_EncryptUpdate(context.get(), out + nonceSize, &length,
                             reinterpret_cast<const unsigned char*>(plain.data()),
                             static_cast<int>(plain.size()))
            == 1
        && static_cast<std::size_t>(length) == plain.size()
        && EVP_EncryptFinal_ex(context.get(), out + nonceSize + length, &finalLength) == 1 && finalLength == 0
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                               out + nonceSize + plain.size())
            == 1;
    if (!ok)
        return std::nullopt;
    return blob;
}

std::optional<std::string> decrypt(const KeyBytes& key, std::string_view blob)
{
    if (blob.size() < nonceSize + tagSize || blob.size() > maxBlobSize)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    const std::size_t cipherSize = blob.size() - nonceSize - tagSize;
    std::string plain(cipherSize, '\0');
    unsigned char tag[tagSize];
    std::copy(in + nonceSize + cipherSize, in + blob.size(), tag);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr)
            == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), in) == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                             in + nonceSize, static_cast<int>(cipherSize))
            == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag) == 1
        // The tag is checked here: a wrong key or an altered byte fails.
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                               &finalLength)
            == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace

SecretFieldCodec::SecretFieldCodec(std::filesystem::path keyFile)
    : keyFile_(std::move(keyFile))
{
}

SecretFieldCodec::~SecretFieldCodec()
{
    OPENSSL_cleanse(key_.data(), key_.size());
}

bool SecretFieldCodec::haveKey(NewKey newKey)
{
    if (state_ == KeyState::unread) {
        if (readKey(keyFile_, key_))
            state_ = KeyState::present;
        else
            state_ = keyFileExists(keyFile_) ? KeyState::unusable : KeyState::missing;
    }
    // A key file that exists but is not a key is never replaced: a damaged
    // file might still be restored to the key that opens the stored fields.
    if (state_ == KeyState::missing && newKey == NewKey::allowed)
        state_ = createKey(keyFile_, key_) ? KeyState::present : KeyState::unusable;
    return state_ == KeyState::present;
}

std::optional<std::string> SecretFieldCodec::protect(std::string_view value, NewKey newKey)
{
    if (value.empty())
        return std::string();
    if (!haveKey(newKey))
        return std::nullopt;
    const auto blob = encrypt(key_, value);
    if (!blob)
        return std::nullopt;
    return std::string(protectedFieldMarker) + base64Encode(*blob);
}

std::optional<std::string> SecretFieldCodec::reveal(std::string_view field)
{
    if (!field.starts_with(protectedFieldMarker))
        return std::string(field);
    const auto blob = base64Decode(field.substr(protectedFieldMarker.size()));
    if (!blob || blob->size() < nonceSize + tagSize || blob->size() > maxBlobSize)
        return std::string(field);
    if (!haveKey(NewKey::refused))
        return std::nullopt;
    return decrypt(key_, *blob);
}

} // namespace dovrane
