/*
 * Finds, makes and imports the 32-byte secret key, which lives in the desktop keyring or in a key
 * file with earlier keys kept beside it. When the keyring answers, a lookup also moves file keys
 * into it, and a file is deleted only once its key has been read back from there. Lookup, creation
 * and import each hold one mutex for their whole run, and the private helpers rely on that. A
 * keyring that once gave no answer is remembered and not asked again by later calls. Messages for
 * the user gather as notices until they are taken.
 */
#include "store/key_store.h"

#include "text/encoding.h"
#include "store/atomic_file.h"
#include "text/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace dovrane {

namespace {

constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// Enough for the Base64 line with any white space a copy may have gathered.
constexpr std::size_t maxKeyTextSize = 4096;

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be freed.
// It covers the current size() only, so call this before the string is cleared or shortened.
void wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
}

// Holds bytes that were key material and wipes them when it goes.
struct WipedText {
    std::string text;
    // Taken by value and moved, so a caller's temporary hands over its heap buffer instead of
    // leaving a second copy of the key behind.
    explicit WipedText(std::string s)
        : text(std::move(s))
    {
    }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { wipe(text); }
};

// The messages are GBK while paths are handled as UTF-8, so a path must pass through here before
// it is joined to a message.
std::string fileName(const std::filesystem::path& keyFile)
{
    return utf8ToGbk(keyFile.string());
}

// Why a file that is there is no key, or nothing when it is one (GBK).
FoundKey readKeyFile(const std::filesystem::path& keyFile)
{
    // With the limit at exactly the key's size, a 33-byte file comes back as tooLarge instead of
    // as its first 32 bytes, and a 31-byte file comes back ok but fails the size test below.
    FileContents file = readWholeFile(keyFile, secretKeySize);
    const WipedText bytes(std::move(file.bytes));
    if (file.status == ReadStatus::ok && bytes.text.size() == secretKeySize) {
        FoundKey found(KeyStatus::present, KeyPlace::file);
        std::copy(bytes.text.begin(), bytes.text.end(), found.key.begin());
        return found;
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link to nowhere is reported as damaged.
    // Following it would give not_found, and the caller would take the key for missing.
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
    else if (file.status == ReadStatus::link)
        why = "它是一个符号链接，密钥不会通过链接读取";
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
    // RAND_bytes returns 1 only on success; after any other result the array must not be used as a
    // key.
    return RAND_bytes(key.data(), static_cast<int>(key.size())) == 1;
}

// Makes a new key file. Another instance may make the key at the same
// moment: whichever file lands first is the key for both.
FoundKey createKeyFile(const std::filesystem::path& keyFile)
{
    // Built up front because every failure below, from the directory to the final read, gives the
    // same answer.
    const FoundKey notMade(KeyStatus::notMade, KeyPlace::file,
                           "无法建立密钥文件（" + fileName(keyFile) + "）");
    // The key's directory is the user's alone, whatever the umask.
    if (!makePrivateDirectories(keyFile.parent_path()))
        return notMade;
    // The random bytes pass through this array into a string that wipes itself. The array is wiped
    // right after the copy, before any return, so a failed write leaves no key in it.
    SecretKeyBytes fresh;
    const bool made = randomKey(fresh);
    const WipedText contents(std::string(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
    OPENSSL_cleanse(fresh.data(), fresh.size());
    // alreadyExists is deliberately let through: another instance won the race, and its key is the
    // one to use.
    if (!made || createFileAtomically(keyFile, contents.text, ownerOnly) == CreateResult::failed)
        return notMade;
    // The key returned is the one on disk, not the one just generated, which may have lost the
    // race. If the file that was already there holds no key, the result is notMade.
    FoundKey found = readKeyFile(keyFile);
    return found.status == KeyStatus::present ? found : notMade;
}

// Writes the key file anew, replacing what is there (an import).
FoundKey writeKeyFile(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    const bool directory = makePrivateDirectories(keyFile.parent_path());
    // The replacement goes through a temporary file, so a failed import leaves the previous key
    // file as it was.
    const WipedText contents(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    // A directory in the key file's place is no key, but not ours to remove.
    if (!directory || !writeFileAtomically(keyFile, contents.text, ownerOnly))
        return FoundKey(KeyStatus::notMade, KeyPlace::file, "无法写入密钥文件（" + fileName(keyFile) + "）");
    FoundKey found(KeyStatus::present, KeyPlace::file);
    found.key = key;
    return found;
}

bool sameKey(const SecretKeyBytes& a, const SecretKeyBytes& b)
{
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing tells
    // nothing about how much of a key matched.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool holds(const std::vector<SecretKeyBytes>& keys, const SecretKeyBytes& key)
{
    return std::any_of(keys.begin(), keys.end(), [&](const SecretKeyBytes& each) { return sameKey(each, key); });
}

// Where an earlier key is kept beside the key file.
std::filesystem::path keptKeyFile(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    // The name depends on the key alone: for a key file "k" it is "k." and 16 hex digits. Keeping
    // the same key twice therefore meets the same file instead of making another.
    return keyFile.string() + "." + keyFingerprint(key);
}

bool isFingerprint(std::string_view text)
{
    // Only the form keyFingerprint() writes passes, 16 lower-case hex digits; other files that
    // merely share the key file's prefix are left alone.
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The earlier keys kept beside the key file, with their files.
std::vector<std::pair<std::filesystem::path, SecretKeyBytes>> readKeptKeyFiles(const std::filesystem::path& keyFile)
{
    std::vector<std::pair<std::filesystem::path, SecretKeyBytes>> kept;
    // A bare file name has an empty parent path, which a directory iterator cannot open, so the
    // current directory is named explicitly.
    const std::filesystem::path directory = keyFile.parent_path().empty() ? "." : keyFile.parent_path();
    const std::string prefix = keyFile.filename().string() + ".";
    std::error_code error;
    // The error_code forms do not throw. A directory that is absent or unreadable gives an empty
    // list, and an error midway ends the walk with what was found so far.
    for (std::filesystem::directory_iterator entries(directory, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!name.starts_with(prefix) || !isFingerprint(std::string_view(name).substr(prefix.size())))
            continue;
        const FoundKey found = readKeyFile(entries->path());
        if (found.status == KeyStatus::present)
            kept.emplace_back(entries->path(), found.key);
    }
    // Directory order is unspecified; sorting by path gives the same key order on each run.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return kept;
}

// Keeps a key beside the key file under its fingerprint; true when it is there.
bool keepKeyFile(const std::filesystem::path& keyFile, const SecretKeyBytes& key)
{
    const std::filesystem::path path = keptKeyFile(keyFile, key);
    const WipedText contents(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
    // alreadyExists is no failure here, since the same key gives the same name. The comparison
    // below then proves that the file really holds this key.
    const CreateResult made = createFileAtomically(path, contents.text, ownerOnly);
    if (made == CreateResult::failed)
        return false;
    const FoundKey back = readKeyFile(path);
    return back.status == KeyStatus::present && sameKey(back.key, key);
}

// Every key of the key files: the key file's own first (when it is one),
// then the kept ones.
FoundKey readKeyFiles(const std::filesystem::path& keyFile)
{
    // The status stays that of the key file itself: when it is missing or damaged, the kept keys
    // still arrive in others. A key stored twice is listed once.
    FoundKey found = readKeyFile(keyFile);
    for (const auto& [path, key] : readKeptKeyFiles(keyFile)) {
        if (!(found.status == KeyStatus::present && sameKey(found.key, key)) && !holds(found.others, key))
            found.others.push_back(key);
    }
    return found;
}

// Wall-clock time, because the value is stored with a keyring item and compared with those of
// earlier runs; a steady clock has no meaning across restarts.
std::int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// SHA-256 over a fixed label and then the key, cut to the first 8 bytes and written as 16 hex
// digits. Kept file names, keyring items and key ids all derive from it, so changing the label or
// the length changes them all.
std::string keyFingerprint(const SecretKeyBytes& key)
{
    static constexpr std::string_view label = "Dovrane account key fingerprint\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, label.data(), label.size());
    EVP_DigestUpdate(context, key.data(), key.size());
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // High half first, then low: a byte 0xa7 becomes "a7".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

KeyId keyIdOf(const SecretKeyBytes& key)
{
    const std::string fingerprint = keyFingerprint(key);
    KeyId id{};
    // Turns the fingerprint's digits back into bytes, so "3f" gives 63. keyIdSize may be at most
    // 8: a ninth round would hand std::stoi an empty string, which throws.
    for (std::size_t i = 0; i < keyIdSize; ++i)
        id[i] = static_cast<unsigned char>(std::stoi(fingerprint.substr(2 * i, 2), nullptr, 16));
    return id;
}

FoundKey::FoundKey(KeyStatus s, KeyPlace p, std::string w)
    : status(s)
    , place(p)
    , why(std::move(w))
{
}

// Each copy has key bytes of its own and wipes them in its own destructor.
FoundKey::FoundKey(const FoundKey&) = default;
FoundKey& FoundKey::operator=(const FoundKey&) = default;

FoundKey::~FoundKey()
{
    OPENSSL_cleanse(key.data(), key.size());
    // The bytes are wiped in place here, because the vector frees its storage after this body
    // without clearing it.
    for (SecretKeyBytes& other : others)
        OPENSSL_cleanse(other.data(), other.size());
}

// The result is as secret as the key itself; storeAndReadBack() wipes its copy as soon as it has
// been handed over.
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
        // Taken as it is, without trimming: a raw key may well begin or end with a byte that looks
        // like white space.
        SecretKeyBytes key;
        std::copy(text.begin(), text.end(), key.begin());
        return key;
    }
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::nullopt;
    // Both ends are inclusive, hence the + 1: in " \tAB\n" the first is 2 and the last 3, which
    // leaves two characters. The last cannot be npos once a first was found.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    std::optional<std::string> bytes = base64Decode(text);
    if (!bytes)
        return std::nullopt;
    const WipedText decoded(std::move(*bytes));
    // Well-formed Base64 of any other length is refused, never padded or cut to a key.
    if (decoded.text.size() != secretKeySize)
        return std::nullopt;
    SecretKeyBytes key;
    std::copy(decoded.text.begin(), decoded.text.end(), key.begin());
    return key;
}

// Reads one key per line in the order given, which put() depends on: it takes the first as the
// current key. A key repeated later is dropped, and text without any key gives nothing.
std::optional<std::vector<SecretKeyBytes>> keysFromText(std::string_view text)
{
    if (text.size() > maxKeyTextSize * 16)
        return std::nullopt;
    // Tested before splitting into lines, since a raw key can contain a newline byte.
    if (text.size() == secretKeySize) {
        auto key = keyFromText(text);
        return key ? std::optional(std::vector<SecretKeyBytes>{*key}) : std::nullopt;
    }
    std::vector<SecretKeyBytes> keys;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the rest empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        const auto key = keyFromText(line);
        // One unreadable line fails the whole text, so an import never goes ahead with some of its
        // keys silently left out.
        if (!key)
            return std::nullopt;
        if (!holds(keys, *key))
            keys.push_back(*key);
    }
    if (keys.empty())
        return std::nullopt;
    return keys;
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

// The choice passed here has no effect, because find(), create() and put() test refusal_ before
// anything else. The reason must not be empty, or the store would work as an ordinary file store.
std::shared_ptr<KeyStore> KeyStore::refusing(std::string why)
{
    auto store = std::make_shared<KeyStore>(KeyStoreChoice::file);
    store->refusal_ = std::move(why);
    return store;
}

void KeyStore::setAfterKeyringStore(std::function<void()> hook)
{
    // The hook runs between storing a key in the keyring and reading it back, while mutex_ is
    // held.
    std::lock_guard lock(mutex_);
    afterKeyringStore_ = std::move(hook);
}

std::vector<std::string> KeyStore::takeNotices()
{
    std::lock_guard lock(mutex_);
    // Only the waiting notices are handed over; told_ keeps its entries, so a notice already taken
    // is not given again.
    return std::exchange(pending_, {});
}

void KeyStore::notice(std::string text, const char* brief)
{
    // Duplicates are judged by the full text even in brief mode, so moving two different files can
    // give the same brief line twice. The insert copies the text, which leaves it free to be moved
    // afterwards.
    if (told_.insert(text).second)
        pending_.push_back(notices_ == KeyNotices::brief ? std::string(brief) : std::move(text));
}

void KeyStore::noteAnswer(const keyring::Result& result)
{
    // Only silence is remembered. A locked or refusing keyring may change its mind, so it is asked
    // again the next time.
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
        return readKeyFiles(keyFile);
    if (keyringSilent_)
        return withoutKeyring(keyFile, silentDetail_, KeyringReach::unreachable);

    keyring::Lookup lookup = keyring::findKeyItems(limits_);
    switch (lookup.answer) {
    case keyring::Answer::done:
    case keyring::Answer::notFound:
        // An empty keyring takes the same path as a filled one, because keys in files still have
        // to be moved into it.
        return fromKeyring(keyFile, std::move(lookup));
    case keyring::Answer::locked: {
        // The keys in files are still keys; they are moved in some other time.
        FoundKey fromFiles = readKeyFiles(keyFile);
        fromFiles.keyring = KeyringReach::locked;
        fromFiles.keyringDetail = lookup.detail;
        if (fromFiles.status == KeyStatus::present) {
            notice("账号密钥仍在文件 " + fileName(keyFile) + " 中：桌面密钥环已锁定，没能移入。",
                   "密钥仍在文件中");
            return fromFiles;
        }
        notice("桌面密钥环已锁定，在这里无法解锁：已保存的账号没有丢失，只是暂时打不开；不会新建密钥，"
               "也不改动任何文件。请先解锁密钥环（例如登录桌面）再试。",
               "密钥环已锁定");
        // Replaces missing or damaged, so the caller does not take the locked keyring for having
        // no key and make a new one. Kept keys found in files stay in others.
        fromFiles.status = KeyStatus::keyringLocked;
        fromFiles.place = KeyPlace::keyring;
        fromFiles.why = lookup.detail;
        return fromFiles;
    }
    case keyring::Answer::noAnswer:
        noteAnswer({lookup.answer, lookup.detail});
        return withoutKeyring(keyFile, lookup.detail, KeyringReach::unreachable);
    case keyring::Answer::noService:
    case keyring::Answer::refused:
        break;
    }
    return withoutKeyring(keyFile, lookup.detail, KeyringReach::unreachable);
}

FoundKey KeyStore::fromKeyring(const std::filesystem::path& keyFile, keyring::Lookup lookup)
{
    // The keyring's keys, the one added last first.
    std::stable_sort(lookup.items.begin(), lookup.items.end(),
                     [](const keyring::KeyItem& a, const keyring::KeyItem& b) { return a.added > b.added; });
    // The front of this list is the current key throughout; whatever is moved in below goes before
    // it.
    std::vector<SecretKeyBytes> keys;
    bool anyDamaged = false;
    for (const keyring::KeyItem& item : lookup.items) {
        if (const auto key = keyFromText(item.secret)) {
            if (!holds(keys, *key))
                keys.push_back(*key);
        } else {
            // Remembered but not reported yet: a damaged item matters only if no usable key turns
            // up in the keyring or the files.
            anyDamaged = true;
        }
    }

    // Every key file's key goes in too, the key file's own last, so that it
    // becomes the current key as it was where it came from.
    const FoundKey fromFile = readKeyFile(keyFile);
    // The order decides the current key. With K1 in the keyring, A kept and F in the key file, the
    // list grows from K1 to A, K1 and then F, A, K1. A file key the keyring already holds does not
    // change the order.
    std::vector<std::pair<std::filesystem::path, SecretKeyBytes>> files = readKeptKeyFiles(keyFile);
    if (fromFile.status == KeyStatus::present)
        files.emplace_back(keyFile, fromFile.key);
    std::vector<SecretKeyBytes> stuckInFiles;
    for (const auto& [path, key] : files) {
        keyring::Result failure;
        if (!holds(keys, key)) {
            if (!storeAndReadBack(key, failure)) {
                notice("账号密钥仍在文件 " + fileName(path) + " 中：没能移入桌面密钥环（" + failure.detail + "）。",
                       "密钥仍在文件中");
                stuckInFiles.push_back(key);
                continue;
            }
            keys.insert(keys.begin(), key);
            std::error_code error;
            // Reached only after the key was read back from the keyring, so deleting the file
            // cannot lose it.
            if (std::filesystem::remove(path, error))
                notice("账号密钥已移入桌面密钥环，密钥文件 " + fileName(path) + " 已删除。", "密钥已移入密钥环");
            else
                notice("账号密钥已移入桌面密钥环，但无法删除密钥文件 " + fileName(path) + "。", "密钥已移入密钥环");
            continue;
        }
        // A move cut short after the store: the file's key is in the keyring.
        std::error_code error;
        if (std::filesystem::remove(path, error))
            notice("账号密钥已在桌面密钥环中，多余的密钥文件 " + fileName(path) + " 已删除。", "多余密钥文件已删");
    }

    FoundKey found;
    found.keyring = KeyringReach::answered;
    if (!keys.empty()) {
        found.status = KeyStatus::present;
        found.place = KeyPlace::keyring;
        found.key = keys.front();
        found.others.assign(keys.begin() + 1, keys.end());
        // Keys that could not be moved still count, since stored fields may need them; they come
        // last.
        found.others.insert(found.others.end(), stuckInFiles.begin(), stuckInFiles.end());
        return found;
    }
    if (!stuckInFiles.empty()) {
        // The keyring took none of them: the key file's is still the current key.
        found.status = KeyStatus::present;
        found.place = KeyPlace::file;
        // The key file was last in the list, so its key is last here too. If it held no key, this
        // is the last kept one by path.
        found.key = stuckInFiles.back();
        found.others.assign(stuckInFiles.begin(), stuckInFiles.end() - 1);
        return found;
    }
    if (anyDamaged)
        return FoundKey(KeyStatus::damaged, KeyPlace::keyring, "它的内容不是 Dovrane 的密钥");
    // No key yet: a new one goes to the keyring. A damaged file stays as it
    // is and is no key, exactly as without a keyring.
    FoundKey none = fromFile;
    // A missing key gets the keyring as its place, because create() uses the keyring only when it
    // is given that place.
    none.keyring = KeyringReach::answered;
    if (none.status == KeyStatus::missing)
        none.place = KeyPlace::keyring;
    return none;
}

FoundKey KeyStore::withoutKeyring(const std::filesystem::path& keyFile, const std::string& detail,
                                  KeyringReach reach)
{
    // An explicit choice of the keyring never falls back to files; they are not even read.
    if (choice_ == KeyStoreChoice::keyring) {
        FoundKey none(KeyStatus::keyringUnavailable, KeyPlace::keyring, detail);
        none.keyring = reach;
        none.keyringDetail = detail;
        return none;
    }
    FoundKey found = readKeyFiles(keyFile);
    found.keyring = reach;
    found.keyringDetail = detail;
    // Kept for create(), which can then say why a new key went to a file.
    unreachableDetail_ = detail;
    // Only a key that is in the file is said to be there.
    if (found.status == KeyStatus::present)
        notice("账号密钥保存在文件 " + fileName(keyFile) + " 中（没有可用的桌面密钥环：" + detail + "）。",
               "密钥存于文件中");
    return found;
}

bool KeyStore::storeAndReadBack(const SecretKeyBytes& key, keyring::Result& failure)
{
    std::string text = keyText(key);
    // Later than every key there: the key stored now is the current one.
    const std::int64_t added = std::max(nowMillis(), lastAdded_ + 1);
    failure = keyring::storeKeyItem(text, keyFingerprint(key), added, limits_);
    wipe(text);
    if (failure.answer != keyring::Answer::done) {
        noteAnswer(failure);
        return false;
    }
    lastAdded_ = added;
    if (afterKeyringStore_)
        afterKeyringStore_();
    // The store's own success is not enough, because callers delete key files on the strength of
    // this result.
    const keyring::Lookup back = keyring::findKeyItems(limits_);
    const std::string fingerprint = keyFingerprint(key);
    if (back.answer == keyring::Answer::done) {
        for (const keyring::KeyItem& item : back.items) {
            // The fingerprint only narrows the search; the secret itself is compared before the
            // key counts as stored.
            if (item.fingerprint != fingerprint)
                continue;
            const auto backKey = keyFromText(item.secret);
            if (backKey && sameKey(*backKey, key))
                return true;
        }
    }
    // The keyring does not hold this key now: whatever it holds stays, and
    // the key stays where it was.
    failure = {keyring::Answer::refused, "从密钥环读回的密钥与存入的不同"};
    return false;
}

FoundKey KeyStore::create(const std::filesystem::path& keyFile, KeyPlace place)
{
    std::lock_guard lock(mutex_);
    if (!refusal_.empty())
        return FoundKey(KeyStatus::badChoice, KeyPlace::file, refusal_);
    if (place == KeyPlace::keyring && choice_ != KeyStoreChoice::file && !keyringSilent_) {
        FoundKey fresh(KeyStatus::present, KeyPlace::keyring);
        fresh.keyring = KeyringReach::answered;
        if (!randomKey(fresh.key))
            return FoundKey(KeyStatus::notMade, KeyPlace::keyring, "无法生成随机密钥");
        keyring::Result failure;
        if (storeAndReadBack(fresh.key, failure))
            return fresh;
        // A locked keyring may already hold keys, so no key is made in a file instead, even under
        // the automatic choice.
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
    // Reached with the file choice, with a file as the given place, or under the automatic choice
    // when the keyring is silent or did not take the key.
    FoundKey made = createKeyFile(keyFile);
    if (made.status == KeyStatus::present && choice_ == KeyStoreChoice::automatic && place == KeyPlace::file
        && unreachableDetail_)
        notice("账号密钥保存在文件 " + fileName(keyFile) + " 中（没有可用的桌面密钥环：" + *unreachableDetail_ + "）。",
               "密钥存于文件中");
    return made;
}

FoundKey KeyStore::put(const std::filesystem::path& keyFile, const std::vector<SecretKeyBytes>& keys)
{
    std::lock_guard lock(mutex_);
    if (!refusal_.empty())
        return FoundKey(KeyStatus::badChoice, KeyPlace::file, refusal_);
    if (keys.empty())
        return FoundKey(KeyStatus::notMade, KeyPlace::file, "没有密钥");
    const SecretKeyBytes& current = keys.front();
    keyring::Result failure;
    if (choice_ != KeyStoreChoice::file && !keyringSilent_) {
        // Where keys are kept now: the keyring when it answers. The current
        // key is stored last, so that it is the one added last.
        const keyring::Lookup there = keyring::findKeyItems(limits_);
        failure = {there.answer, there.detail};
        noteAnswer(failure);
        if (there.answer == keyring::Answer::locked)
            return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, there.detail);
        if (there.answer == keyring::Answer::done || there.answer == keyring::Answer::notFound) {
            std::vector<SecretKeyBytes> present;
            for (const keyring::KeyItem& item : there.items) {
                if (const auto key = keyFromText(item.secret))
                    present.push_back(*key);
            }
            bool stored = true;
            // The test comes before the decrement, so with three keys the body sees 2 and then 1,
            // never 0. Storing backwards gives earlier keys later times, so the keyring lists them
            // in the given order.
            for (std::size_t i = keys.size(); i-- > 1 && stored;) {
                if (!holds(present, keys[i]))
                    stored = storeAndReadBack(keys[i], failure);
            }
            // The current key is stored even if the keyring has it already, since it needs the
            // newest added time to come first.
            stored = stored && storeAndReadBack(current, failure);
            if (stored) {
                FoundKey found(KeyStatus::present, KeyPlace::keyring);
                found.keyring = KeyringReach::answered;
                found.key = current;
                found.others.assign(keys.begin() + 1, keys.end());
                return found;
            }
            if (failure.answer == keyring::Answer::locked)
                return FoundKey(KeyStatus::keyringLocked, KeyPlace::keyring, failure.detail);
        }
    } else if (keyringSilent_) {
        failure.detail = silentDetail_;
    }
    if (choice_ == KeyStoreChoice::keyring)
        return FoundKey(KeyStatus::keyringUnavailable, KeyPlace::keyring, failure.detail);
    if (choice_ == KeyStoreChoice::automatic)
        notice("账号密钥保存在文件 " + fileName(keyFile) + " 中（没有可用的桌面密钥环：" + failure.detail + "）。",
               "密钥存于文件中");
    // The key file takes the current key; the key it held, and every other
    // given key, are kept beside it first.
    const FoundKey before = readKeyFile(keyFile);
    // If the old key cannot be kept, the import stops here with the key file still unchanged.
    if (before.status == KeyStatus::present && !sameKey(before.key, current) && !keepKeyFile(keyFile, before.key))
        return FoundKey(KeyStatus::notMade, KeyPlace::file, "无法保留原来的密钥文件（" + fileName(keyFile) + "）");
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (!keepKeyFile(keyFile, keys[i]))
            return FoundKey(KeyStatus::notMade, KeyPlace::file,
                            "无法写入密钥文件（" + fileName(keptKeyFile(keyFile, keys[i])) + "）");
    }
    // Written last: a failure while keeping the other keys returns earlier and leaves the former
    // current key in place.
    FoundKey written = writeKeyFile(keyFile, current);
    if (written.status == KeyStatus::present)
        written.others.assign(keys.begin() + 1, keys.end());
    return written;
}

// The command-line option wins over the environment variable. Either way a store comes back: a bad
// value gives one that refuses every request, along with the error text.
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
    // An empty environment value counts as unset, but an option given with an empty value falls
    // through to the error. The automatic choice has no name of its own and is reached only by
    // giving neither.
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
