#include "store/secret_box.h"

#include "text/encoding.h"
#include "text/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace dovrane {

namespace {

constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// Account fields are short; a blob that decodes to more than this is not ours.
constexpr std::size_t maxBlobSize = 1024 * 1024;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

using KeyBytes = SecretKeyBytes;

std::optional<std::string> encrypt(const KeyBytes& key, std::string_view plain)
{
    std::string blob(nonceSize + plain.size() + tagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    const KeyId id = keyIdOf(key);
    std::copy(id.begin(), id.end(), out);
    if (RAND_bytes(out + keyIdSize, static_cast<int>(nonceSize - keyIdSize)) != 1)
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

// What helps when the key cannot serve (GBK).
std::string whatHelps(KeyPlace place, const std::filesystem::path& keyFile)
{
    if (place == KeyPlace::keyring)
        return "请用 dovrane key import 导入原来的密钥";
    return "请放回原来的密钥文件（" + utf8ToGbk(keyFile.string())
        + "），或用 dovrane key import 导入原来的密钥";
}

} // namespace

SecretFieldCodec::SecretFieldCodec(std::filesystem::path keyFile)
    : SecretFieldCodec(std::move(keyFile), nullptr)
{
}

SecretFieldCodec::SecretFieldCodec(std::filesystem::path keyFile, std::shared_ptr<KeyStore> store)
    : keyFile_(std::move(keyFile))
    , store_(store ? std::move(store) : std::make_shared<KeyStore>(KeyStoreChoice::file))
{
}

SecretFieldCodec::SecretFieldCodec(const SecretKeyBytes& key)
    : state_(State::given)
    , found_(KeyStatus::present, KeyPlace::file)
{
    found_.key = key;
}

SecretFieldCodec::~SecretFieldCodec() = default;

bool SecretFieldCodec::haveKey(LockedRecords locked)
{
    if (state_ == State::unread) {
        found_ = store_->find(keyFile_);
        state_ = State::found;
    }
    // No key yet: one is made, unless records sealed under the missing one
    // are kept, for a key made now would sit where that key belongs.
    if (state_ == State::found && found_.status == KeyStatus::missing && locked == LockedRecords::none)
        found_ = store_->create(keyFile_, found_.place);
    return found_.status == KeyStatus::present;
}

std::optional<std::string> SecretFieldCodec::protect(std::string_view value, LockedRecords locked)
{
    keyRefused_ = false;
    wrongKey_ = false;
    if (value.empty())
        return std::string();
    if (!haveKey(locked)) {
        keyRefused_ = true;
        return std::nullopt;
    }
    // A key that opens none of the stored records while some stay locked is
    // not theirs: a flipped bit, another machine's key.
    if (locked == LockedRecords::kept && sealedOpened_ == 0 && state_ == State::found) {
        keyRefused_ = true;
        wrongKey_ = true;
        return std::nullopt;
    }
    const auto blob = encrypt(found_.key, value);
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
    ++sealedSeen_;
    const bool current = haveKey(LockedRecords::kept);
    // The key whose id the field carries first, then every other key at hand.
    std::vector<const SecretKeyBytes*> keys;
    if (current)
        keys.push_back(&found_.key);
    for (const SecretKeyBytes& other : found_.others)
        keys.push_back(&other);
    std::stable_partition(keys.begin(), keys.end(), [&](const SecretKeyBytes* key) {
        const KeyId id = keyIdOf(*key);
        return std::equal(id.begin(), id.end(), reinterpret_cast<const unsigned char*>(blob->data()));
    });
    for (const SecretKeyBytes* key : keys) {
        if (auto plain = decrypt(*key, *blob)) {
            ++sealedOpened_;
            if (!current || key != &found_.key)
                ++openedByOthers_;
            return plain;
        }
    }
    return std::nullopt;
}

LockReason SecretFieldCodec::lockReason() const
{
    // A key file that is there but is no key is the one to tell of.
    if (found_.status == KeyStatus::damaged && found_.place == KeyPlace::file && found_.others.empty())
        return LockReason::keyDamaged;
    // The keyring may hold the key: while it cannot be asked, nothing is said lost.
    if (found_.keyring == KeyringReach::locked || found_.status == KeyStatus::keyringLocked)
        return LockReason::keyringLocked;
    if (found_.keyring == KeyringReach::unreachable || found_.status == KeyStatus::keyringUnavailable)
        return LockReason::keyringUnreachable;
    if (found_.status == KeyStatus::present || !found_.others.empty())
        return LockReason::wrongKey;
    if (found_.status == KeyStatus::damaged)
        return LockReason::keyDamaged;
    return LockReason::keyMissing;
}

std::string SecretFieldCodec::keyProblem() const
{
    if (!keyRefused_)
        return {};
    const std::string place = keyPlaceText(found_.place, keyFile_);
    const std::string helps = whatHelps(found_.place, keyFile_);
    // Records the keyring's key may open are locked only while it cannot be
    // asked: nothing is lost, and no key is made in the meantime.
    if (found_.keyring == KeyringReach::locked || found_.status == KeyStatus::keyringLocked)
        return "桌面密钥环已锁定，在这里无法解锁：已保存的账号没有丢失，只是暂时打不开，"
               "为免它们以后无法解锁，现在不保存。请先解锁密钥环（例如登录桌面）再试。";
    if (found_.keyring == KeyringReach::unreachable && found_.status != KeyStatus::keyringUnavailable
        && found_.status != KeyStatus::damaged
        && (found_.status != KeyStatus::present || wrongKey_))
        return "无法连接桌面密钥环（" + found_.keyringDetail
            + "）：已保存的账号没有丢失，只是暂时打不开，为免它们以后无法解锁，现在不保存。"
              "请在桌面会话中运行 Dovrane（或先解锁密钥环）再试。";
    if (wrongKey_)
        return "现有的账号密钥（" + place
            + "）打不开任何已保存的账号，不是保护它们的那个密钥。"
              "为免放回原来的密钥后新保存的账号无法解锁，不用它保存："
            + helps + "，或先删除已锁定的账号。";
    switch (found_.status) {
    case KeyStatus::present:
        return {};
    case KeyStatus::missing:
        if (found_.place == KeyPlace::keyring)
            return "桌面密钥环中没有保护已保存账号的密钥。为免找回它后这些账号无法解锁，不会新建密钥："
                + helps + "（放回原来的密钥文件也可以），或先删除已锁定的账号。";
        return "保护已保存账号的密钥文件不见了。为免放回它后这些账号无法解锁，不会新建密钥：" + helps
            + "，或先删除已锁定的账号。";
    case KeyStatus::damaged:
        return place + "不是有效的密钥（" + found_.why + "），不会替换它：" + helps + "。";
    case KeyStatus::keyringLocked:
        return "桌面密钥环已锁定，在这里无法解锁，不会新建密钥：请先解锁密钥环（例如登录桌面）再试。";
    case KeyStatus::keyringUnavailable:
        return "已指定把账号密钥保存在桌面密钥环中，但没有可用的密钥环（" + found_.why + "）。";
    case KeyStatus::badChoice:
        return found_.why;
    case KeyStatus::notMade:
        return "无法建立新的账号密钥：" + found_.why + "。";
    }
    return {};
}

} // namespace dovrane
