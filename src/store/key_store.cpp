#include "store/key_store.h"

#include "text/encoding.h"
#include "store/atomic_file.h"
#include "text/base64.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace dovrane {

namespace {

constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// Enough for the Base64 line with any white space a copy may have gathered.
constexpr std::size_t maxKeyTextSize = 4096;

void wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
}

// Holds bytes that were key material and wipes them when it goes.
struct WipedText {
    std::string text;
    explicit WipedText(std::string s)
        : text(std::move(s))
    {
    }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { wipe(text); }
};

std::string fileName(const std::filesystem::path& keyFile)
{
    return utf8ToGbk(keyFile.string());
}

// Why a file that is there is no key, or nothing when it is one (GBK).
FoundKey readKeyFile(const std::filesystem::path& keyFile)
{
    FileContents file = readWholeFile(keyFile, secretKeySize);
    const WipedText bytes(std::move(file.bytes));
    if (file.status == ReadStatus::ok && bytes.text.size() == secretKeySize) {
        FoundKey found(KeyStatus::present, KeyPlace::file);
        std::copy(bytes.text.begin(), bytes.text.end(), found.key.begin());
        return found;
    }
    std::error_code error;
    const auto type = std::filesystem::symlink_status(keyFile, error).type();
    // Not there, also when a directory on the way is a file: a key made
    // there fails and says so.
    if (type == std::filesystem::file_type::not_found)
        return FoundKey(KeyStatus::missing, KeyPlace::file);
    // A file that is there but is no key is never replaced by a new key: a
    // damaged file might still be restored to the key that opens the stored
    // fields.
    std::string why;
    if (type == std::filesystem::file_type::directory)
        why = "它是一个目录";
    else if (file.status == ReadStatus::ok && bytes.text.empty())
        why = "它是空的";
    else if (file.status == ReadStatus::ok)
        why = "它只有 " + std::to_string(bytes.text.size()) + " 字节，密钥应为 32 字节";
    else if (file.status == ReadStatus::tooLarge)
        why = "它比 32 字节的密钥大";
    else
        why = "无法读取它";
    return FoundKey(KeyStatus::damaged, KeyPlace::file, why);
}

bool randomKey(SecretKeyBytes& key)
{
    return RAND_bytes(key.data(), static_cast<int>(key.size())) == 1;
}

// Makes a new key file. Another instance may make the key at the same
// moment: whichever file lands first is the key for both.
FoundKey createKeyFile(const std::filesystem::path& keyFile)
{
    const FoundKey notMade(KeyStatus::notMade, KeyPlace::file,
                           "无法建立密钥文件（" + fileName(keyFile) + "）");
    std::error_code error;
    if (const auto directory = keyFile.parent_path(); !directory.empty()) {
        std::filesystem::create_directories(directory, error);
        if (error)
            return notMade;
    }
    SecretKeyBytes fresh;
    const bool made = randomKey(fresh);
    const WipedText contents(std::string(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!made || createFileAtomically(keyFile, contents.text, ownerOnly) == CreateResult::failed)
        return notMade;
    FoundKey found = readKeyFile(keyFile);
    return found.status == KeyStatus::present ? found : notMade;
}

// Writes the key file anew, replacing what is there (an import).
FoundKey writeKeyFile(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    std::error_code error;
    if (const auto directory = keyFile.parent_path(); !directory.empty())
        std::filesystem::create_directories(directory, error);
    const WipedText contents(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    // A directory in the key file's place is no key, but not ours to remove.
    if (error || !writeFileAtomically(keyFile, contents.text, ownerOnly))
        return FoundKey(KeyStatus::notMade, KeyPlace::file, "无法写入密钥文件（" + fileName(keyFile) + "）");
    FoundKey found(KeyStatus::present, KeyPlace::file);
    found.key = key;
    return found;
}

bool sameKey(const SecretKeyBytes& a, const SecretKeyBytes& b)
{
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

FoundKey::FoundKey(KeyStatus s, KeyPlace p, std::string w)
    : status(s)
    , place(p)
    , why(std::move(w))
{
}

FoundKey::FoundKey(const FoundKey&) = default;
FoundKey& FoundKey::operator=(const FoundKey&) = default;

FoundKey::~FoundKey()
{
    OPENSSL_cleanse(key.data(), key.size());
}

std::string keyText(const SecretKeyBytes& key)
{
    return base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<SecretKeyBytes> keyFromText(std::string_view text)
{
    if (text.size() > maxKeyTextSize)
        return std::nullopt;
    // 32 bytes are a key file's contents: the Base64 line of a key is longer.
    if (text.size() == secretKeySize) {
        SecretKeyBytes key;
        std::copy(text.begin(), text.end(), key.begin());
        return key;
    }
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    std::optional<std::string> bytes = base64Decode(text);
    if (!bytes)
        return std::nullopt;
    const WipedText decoded(std::move(*bytes));
    if (decoded.text.size() != secretKeySize)
        return std::nullopt;
    SecretKeyBytes key;
    std::copy(decoded.text.begin(), decoded.text.end(), key.begin());
    return key;
}

std::string keyPlaceText(KeyPlace place, const std::filesystem::path& keyFile)
{
    if (place == KeyPlace::keyring)
        return "桌面密钥环中的“Dovrane 账号密钥”";
    return "密钥文件（" + fileName(keyFile) + "）";
}

KeyStore::KeyStore(KeyStoreChoice choice, keyring::Limits limits, KeyNotices notices)
    : choice_(choice)
    , limits_(limits)
    , notices_(notices)
{
}

std::shared_ptr<KeyStore> KeyStore::refusing(std::string why)
{
    auto store = std::make_shared<KeyStore>(KeyStoreChoice::file);
    store->refusal_ = std::move(why);
    return store;
}

void KeyStore::setAfterKeyringStore(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    afterKeyringStore_ = std::move(hook);
}

std::vector<std::string> KeyStore::takeNotices()
{
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

void KeyStore::notice(std::string text, const char* brief)
{
    if (told_.insert(text).second)
        pending_.push_back(notices_ == KeyNotices::brief ? std::string(brief) : std::move(text));
}

void KeyStore::noteAnswer(const keyring::Result& result)
{
    if (result.answer == keyring::Answer::noAnswer) {
        keyringSilent_ = true;
        silentDetail_ = result.detail;
    }
}

FoundKey KeyStore::find(const std::filesystem::path& keyFile)
{
    std::lock_guard lock(mutex_);
    if (!refusal_.empty())
        return FoundKey(KeyStatus::badChoice, KeyPlace::file, refusal_);
    if (choice_ == KeyStoreChoice::file)
        return readKeyFile(keyFile);
    if (keyringSilent_)
        return withoutKeyring(keyFile, silentDetail_);

    const keyring::Lookup item = keyring::findKeyItem(limits_);
    switch (item.answer) {
    case keyring::Answer::done: {
        const std::optional<SecretKeyBytes> key = keyFromText(item.secret);
        if (!key)
            return FoundKey(KeyStatus::damaged, KeyPlace::keyring, "它的内容不是 Dovrane 的密钥");
        FoundKey found(KeyStatus::present, KeyPlace::keyring);
        found.key = *key;
        settleLeftoverFile(keyFile, found.key);
        return found;
    }
    case keyring::Answer::notFound: {
        FoundKey fromFile = readKeyFile(keyFile);
        if (fromFile.status == KeyStatus::present)
            return moveIn(keyFile, std::move(fromFile));
        // No key yet: a new one goes to the keyring. A damaged file stays
        // as it is and is no key, exactly as without a keyring.
        if (fromFile.status == KeyStatus::missing)
            fromFile.place = KeyPlace::keyring;
        return fromFile;
    }
    case keyring::Answer::locked: {
        // A key file beside a locked keyring is still a key; it is moved in
        // some other time.
        FoundKey fromFile = readKeyFile(keyFile);
        if (fromFile.status == KeyStatus::present) {
            notice("账号密钥仍在文件 " + fileName(keyFile) + " 中：桌面密钥环已锁定，没能移入。",
                   "密钥仍在文件中");
            return fromFile;
        }
        notice("桌面密钥环已锁定，在这里无法解锁：已保存的账号保持锁定，不会新建密钥，也不改动任何文件。"
               "请先解锁密钥环（例如登录桌面）再试。",
               "密钥环已锁定");
        return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, item.detail);
    }
    case keyring::Answer::noAnswer:
        noteAnswer({item.answer, item.detail});
        return withoutKeyring(keyFile, item.detail);
    case keyring::Answer::noService:
    case keyring::Answer::refused:
        break;
    }
    return withoutKeyring(keyFile, item.detail);
}

FoundKey KeyStore::withoutKeyring(const std::filesystem::path& keyFile, const std::string& detail)
{
    if (choice_ == KeyStoreChoice::keyring)
        return FoundKey(KeyStatus::keyringUnavailable, KeyPlace::keyring, detail);
    notice("账号密钥保存在文件 " + fileName(keyFile) + " 中（没有可用的桌面密钥环：" + detail + "）。",
           "密钥存于文件中");
    return readKeyFile(keyFile);
}

bool KeyStore::storeAndReadBack(const SecretKeyBytes& key, keyring::Result& failure)
{
    std::string text = keyText(key);
    failure = keyring::storeKeyItem(text, limits_);
    wipe(text);
    if (failure.answer != keyring::Answer::done) {
        noteAnswer(failure);
        return false;
    }
    if (afterKeyringStore_)
        afterKeyringStore_();
    const keyring::Lookup back = keyring::findKeyItem(limits_);
    const std::optional<SecretKeyBytes> backKey =
        back.answer == keyring::Answer::done ? keyFromText(back.secret) : std::nullopt;
    if (backKey && sameKey(*backKey, key))
        return true;
    // What the keyring holds now is not this key: it must not stand in for
    // it at the next start.
    (void)keyring::removeKeyItems(limits_);
    failure = {keyring::Answer::refused, "从密钥环读回的密钥与存入的不同"};
    return false;
}

FoundKey KeyStore::moveIn(const std::filesystem::path& keyFile, FoundKey fromFile)
{
    keyring::Result failure;
    if (!storeAndReadBack(fromFile.key, failure)) {
        notice("账号密钥仍在文件 " + fileName(keyFile) + " 中：没能移入桌面密钥环（" + failure.detail
                   + "）。",
               "密钥仍在文件中");
        return fromFile;
    }
    FoundKey found(KeyStatus::present, KeyPlace::keyring);
    found.key = fromFile.key;
    std::error_code error;
    if (std::filesystem::remove(keyFile, error))
        notice("账号密钥已移入桌面密钥环，密钥文件 " + fileName(keyFile) + " 已删除。", "密钥已移入密钥环");
    else
        notice("账号密钥已移入桌面密钥环，但无法删除密钥文件 " + fileName(keyFile) + "。",
               "密钥已移入密钥环");
    return found;
}

void KeyStore::settleLeftoverFile(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    const FoundKey fromFile = readKeyFile(keyFile);
    if (fromFile.status == KeyStatus::missing)
        return;
    std::error_code error;
    // A move cut short after the store: the file is the keyring's key.
    if (fromFile.status == KeyStatus::present && sameKey(fromFile.key, key)) {
        if (std::filesystem::remove(keyFile, error))
            notice("账号密钥已在桌面密钥环中，多余的密钥文件 " + fileName(keyFile) + " 已删除。",
                   "多余密钥文件已删");
        return;
    }
    // Another key, or a damaged one: not used, never removed.
    notice("密钥文件 " + fileName(keyFile)
               + " 与桌面密钥环中的账号密钥不同：使用密钥环中的密钥，文件保留未动。",
           "密钥文件未被使用");
}

FoundKey KeyStore::create(const std::filesystem::path& keyFile, KeyPlace place)
{
    std::lock_guard lock(mutex_);
    if (!refusal_.empty())
        return FoundKey(KeyStatus::badChoice, KeyPlace::file, refusal_);
    if (place == KeyPlace::keyring && choice_ != KeyStoreChoice::file && !keyringSilent_) {
        FoundKey fresh(KeyStatus::present, KeyPlace::keyring);
        if (!randomKey(fresh.key))
            return FoundKey(KeyStatus::notMade, KeyPlace::keyring, "无法生成随机密钥");
        keyring::Result failure;
        if (storeAndReadBack(fresh.key, failure))
            return fresh;
        if (failure.answer == keyring::Answer::locked)
            return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, failure.detail);
        if (choice_ == KeyStoreChoice::keyring)
            return FoundKey(KeyStatus::notMade, KeyPlace::keyring,
                            "桌面密钥环没有收下新密钥：" + failure.detail);
        notice("桌面密钥环没有收下新的账号密钥（" + failure.detail + "），密钥保存在文件 " + fileName(keyFile)
                   + " 中。",
               "密钥存于文件中");
    } else if (choice_ == KeyStoreChoice::keyring) {
        return FoundKey(KeyStatus::keyringUnavailable, KeyPlace::keyring, silentDetail_);
    }
    return createKeyFile(keyFile);
}

FoundKey KeyStore::put(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    std::lock_guard lock(mutex_);
    if (!refusal_.empty())
        return FoundKey(KeyStatus::badChoice, KeyPlace::file, refusal_);
    if (choice_ == KeyStoreChoice::file)
        return writeKeyFile(keyFile, key);
    // Where keys are kept now: the keyring when it answers. A key file there
    // is not moved in first: the key that replaces it is the one to keep,
    // and the file stays unless it holds that same key.
    keyring::Result failure;
    if (!keyringSilent_) {
        const keyring::Lookup item = keyring::findKeyItem(limits_);
        failure = {item.answer, item.detail};
        noteAnswer(failure);
        if (item.answer == keyring::Answer::locked)
            return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, item.detail);
        if (item.answer == keyring::Answer::done || item.answer == keyring::Answer::notFound) {
            if (storeAndReadBack(key, failure)) {
                FoundKey stored(KeyStatus::present, KeyPlace::keyring);
                stored.key = key;
                settleLeftoverFile(keyFile, key);
                return stored;
            }
            if (failure.answer == keyring::Answer::locked)
                return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, failure.detail);
        }
    } else {
        failure.detail = silentDetail_;
    }
    if (choice_ == KeyStoreChoice::keyring)
        return FoundKey(KeyStatus::keyringUnavailable, KeyPlace::keyring, failure.detail);
    notice("账号密钥保存在文件 " + fileName(keyFile) + " 中（没有可用的桌面密钥环：" + failure.detail
               + "）。",
           "密钥存于文件中");
    return writeKeyFile(keyFile, key);
}

KeyStoreSetting chooseKeyStore(const std::optional<std::string>& option, const char* environmentValue,
                               KeyNotices notices)
{
    std::string value;
    std::string source;
    if (option) {
        value = *option;
        source = "--key-store";
    } else if (environmentValue && *environmentValue) {
        value = environmentValue;
        source = keyStoreVariable;
    }
    if (value.empty() && !option)
        return {std::make_shared<KeyStore>(KeyStoreChoice::automatic, keyring::Limits{}, notices), {}};
    if (value == "file")
        return {std::make_shared<KeyStore>(KeyStoreChoice::file, keyring::Limits{}, notices), {}};
    if (value == "keyring")
        return {std::make_shared<KeyStore>(KeyStoreChoice::keyring, keyring::Limits{}, notices), {}};
    std::string error =
        source + " 的值“" + utf8ToGbk(value) + "”无效：只能是 file（密钥文件）或 keyring（桌面密钥环）。";
    return {KeyStore::refusing(error), error};
}

} // namespace dovrane
