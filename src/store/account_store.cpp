#include "store/account_store.h"

#include "text/encoding.h"
#include "store/atomic_file.h"
#include "store/secret_box.h"
#include "text/split_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace dovrane {

namespace {

constexpr char recordEnd[] = "-!!-";
constexpr char fieldSeparator[] = "|";
constexpr std::size_t maxAccountFileSize = 64u * 1024u * 1024u;
constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;


std::filesystem::path accountFile(const AppContext& context)
{
    return context.dataDir / accountFileName;
}

bool hasAccount(const AppContext& context, const std::string& userName)
{
    return findAccount(context.state.accounts, userName) != nullptr;
}

// One record of the file: its bytes as stored (without the terminator) and
// the account they hold, with its secrets revealed.
struct StoredRecord {
    std::string stored;
    AccountEntry account;
    bool sealed = false; // holds a field in the protected form
    bool byOtherKey = false; // opened by a key at hand other than the current one
};

// A secret that cannot be revealed is no password or token: its account is
// locked and holds neither.
AccountEntry revealAccount(SecretFieldCodec& codec, std::string userName, std::string_view passwordField,
                           std::string_view bdussField)
{
    AccountEntry account{std::move(userName), {}, {}};
    auto password = codec.reveal(passwordField);
    auto bduss = password ? codec.reveal(bdussField) : std::nullopt;
    if (password && bduss) {
        account.password = std::move(*password);
        account.bduss = std::move(*bduss);
    } else {
        account.locked = true;
        account.lockReason = codec.lockReason();
    }
    return account;
}

// The records of the file's text. An empty record is skipped; a short one
// gets empty text for what it lacks.
std::vector<StoredRecord> parseRecords(std::string_view text, SecretFieldCodec& codec)
{
    text = untilZero(text);
    std::vector<StoredRecord> records;
    for (std::string& record : splitText(text, recordEnd)) {
        if (record.empty())
            continue;
        std::vector<std::string> fields = splitText(record, fieldSeparator);
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        const std::size_t sealedBefore = codec.sealedFieldsSeen();
        const std::size_t otherBefore = codec.openedByOtherKeys();
        AccountEntry account = revealAccount(codec, std::move(fields[0]), fields[1], fields[2]);
        const bool sealed = codec.sealedFieldsSeen() > sealedBefore;
        const bool byOtherKey = codec.openedByOtherKeys() > otherBefore;
        records.push_back({std::move(record), std::move(account), sealed, byOtherKey});
    }
    return records;
}

bool anyLocked(const std::vector<StoredRecord>& records)
{
    return std::any_of(records.begin(), records.end(),
                       [](const StoredRecord& record) { return record.account.locked; });
}

// The records of the file, or nothing when the file exists but cannot be
// read: then nothing may be written, or the accounts in it would be lost.
std::optional<std::vector<StoredRecord>> readRecords(const AppContext& context, SecretFieldCodec& codec)
{
    const FileContents file = readWholeFile(accountFile(context), maxAccountFileSize);
    if (file.status == ReadStatus::missing)
        return std::vector<StoredRecord>{};
    if (file.status != ReadStatus::ok)
        return std::nullopt;
    return parseRecords(file.bytes, codec);
}

enum class SaveResult { written, failed, keyRefused };

// Records that stay as stored hold fields only a key not at hand opens. A key
// made now would sit where that key belongs, and a key at hand that opens
// none of them is not theirs; putting the right key back would then lock
// every record written under the other one. So neither seals (secret_box.h).
LockedRecords lockedRecordsIn(const std::vector<StoredRecord>& keptAsStored)
{
    return anyLocked(keptAsStored) ? LockedRecords::kept : LockedRecords::none;
}

SecretFieldCodec codecFor(const AppContext& context)
{
    return SecretFieldCodec(context.secretKeyFile, context.keyStore);
}

// One record with both secrets in the protected form, or nothing when they
// cannot be protected.
std::optional<std::string> buildRecord(SecretFieldCodec& codec, const AccountEntry& account,
                                       LockedRecords locked)
{
    const auto passwordField = codec.protect(account.password, locked);
    const auto bdussField = passwordField ? codec.protect(account.bduss, locked) : std::nullopt;
    if (!passwordField || !bdussField)
        return std::nullopt;
    return account.userName + fieldSeparator + *passwordField + fieldSeparator + *bdussField + recordEnd;
}

SaveResult protectFailure(const SecretFieldCodec& codec)
{
    return codec.keyProblem().empty() ? SaveResult::failed : SaveResult::keyRefused;
}

// Writes the records in order: a locked one byte for byte as it was stored,
// so that the right key still opens it, every other one anew with both
// secrets protected.
SaveResult writeRecords(const AppContext& context, SecretFieldCodec& codec,
                        const std::vector<StoredRecord>& records)
{
    const LockedRecords locked = lockedRecordsIn(records);
    std::string text;
    for (const StoredRecord& record : records) {
        if (record.account.locked) {
            text += record.stored;
            text += recordEnd;
            continue;
        }
        const auto built = buildRecord(codec, record.account, locked);
        if (!built)
            return protectFailure(codec);
        text += *built;
    }
    return writeFileAtomically(accountFile(context), text, ownerOnly) ? SaveResult::written
                                                                      : SaveResult::failed;
}

// Tells why a save failed; when it was the key (missing, damaged, not the
// stored records' key, locked in the keyring), also why and what helps.
void reportFailure(AccountSaveFailure* failure, SaveResult result, const SecretFieldCodec& codec)
{
    if (!failure)
        return;
    failure->kind = result == SaveResult::keyRefused ? AccountSaveFailure::Kind::keyRefused
                                                     : AccountSaveFailure::Kind::failed;
    if (result == SaveResult::keyRefused)
        failure->keyProblem = codec.keyProblem();
}

// Seals the records that an earlier key opened anew under the current key,
// every other record kept byte for byte, so that the earlier key is needed
// less and less. Best effort and silent: when it cannot be done, the file
// stays as it is and opens as before.
void resealOlderRecords(const AppContext& context, SecretFieldCodec& codec, const std::vector<StoredRecord>& records)
{
    if (std::none_of(records.begin(), records.end(), [](const StoredRecord& record) { return record.byOtherKey; }))
        return;
    const LockedRecords locked = lockedRecordsIn(records);
    std::string text;
    for (const StoredRecord& record : records) {
        if (!record.byOtherKey || record.account.locked) {
            text += record.stored;
            text += recordEnd;
            continue;
        }
        const auto built = buildRecord(codec, record.account, locked);
        if (!built)
            return;
        text += *built;
    }
    (void)writeFileAtomically(accountFile(context), text, ownerOnly);
}

} // namespace

bool isStorableUserName(const std::string& userName)
{
    return findSeparator(userName, "|") == std::string::npos && findSeparator(userName, recordEnd) == std::string::npos
        && !endsInsideCharacter(userName);
}

StoredAccounts readAccountFile(const AppContext& context)
{
    const std::filesystem::path path = accountFile(context);
    const FileContents file = readWholeFile(path, maxAccountFileSize);
    if (file.status == ReadStatus::missing) {
        // Best effort: a directory that cannot take it shows when an account is saved.
        (void)createFileAtomically(path, {}, ownerOnly);
        return {};
    }
    StoredAccounts result;
    result.unreadable = file.status != ReadStatus::ok;
    if (result.unreadable || file.bytes.empty())
        return result;

    result.fileHadContent = true;
    SecretFieldCodec codec = codecFor(context);
    std::vector<StoredRecord> records = parseRecords(file.bytes, codec);
    resealOlderRecords(context, codec, records);
    for (StoredRecord& record : records)
        result.accounts.push_back(std::move(record.account));
    return result;
}

bool appendAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss, AccountSaveFailure* failure)
{
    SaveResult result = SaveResult::failed;
    SecretFieldCodec codec = codecFor(context);
    if (isStorableUserName(userName)) {
        FileContents file = readWholeFile(accountFile(context), maxAccountFileSize);
        // A first account needs no file yet: it is made as the load makes it.
        if (file.status == ReadStatus::missing)
            file = {ReadStatus::ok, {}};
        if (file.status == ReadStatus::ok) {
            const LockedRecords locked = lockedRecordsIn(parseRecords(file.bytes, codec));
            const auto record = buildRecord(codec, {userName, password, bduss}, locked);
            if (record) {
                // A last record that lacks its terminator gets one, or the new
                // record would merge into it.
                std::string contents = withFinalSeparator(std::move(file.bytes), recordEnd) + *record;
                result = writeFileAtomically(accountFile(context), contents, ownerOnly) ? SaveResult::written
                                                                                        : SaveResult::failed;
            } else {
                result = protectFailure(codec);
            }
        }
    }
    if (result != SaveResult::written) {
        reportFailure(failure, result, codec);
        return false;
    }
    return true;
}

bool updateAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss, AccountSaveFailure* failure)
{
    if (!hasAccount(context, userName))
        return false;
    SecretFieldCodec codec = codecFor(context);
    auto records = isStorableUserName(userName) ? readRecords(context, codec) : std::nullopt;
    SaveResult result = SaveResult::failed;
    if (records) {
        // A locked record of the user is replaced too: the new login is the
        // one the user means to keep.
        for (StoredRecord& record : *records) {
            if (record.account.userName == userName)
                record.account = {userName, password, bduss};
        }
        result = writeRecords(context, codec, *records);
    }
    if (result != SaveResult::written) {
        reportFailure(failure, result, codec);
        return false;
    }
    return true;
}

KeyFit keyFitOf(const AppContext& context, const SecretKeyBytes& key)
{
    KeyFit fit;
    SecretFieldCodec codec(key);
    const auto records = readRecords(context, codec);
    if (!records) {
        fit.unreadable = true;
        return fit;
    }
    for (const StoredRecord& record : *records) {
        fit.sealed += record.sealed ? 1 : 0;
        fit.opened += record.sealed && !record.account.locked ? 1 : 0;
    }
    return fit;
}

bool deleteAccount(AppContext& context, const std::string& userName, AccountSaveFailure* failure)
{
    if (!hasAccount(context, userName))
        return false;
    SecretFieldCodec codec = codecFor(context);
    auto records = readRecords(context, codec);
    SaveResult result = SaveResult::failed;
    if (records) {
        std::erase_if(*records,
                      [&](const StoredRecord& record) { return record.account.userName == userName; });
        result = writeRecords(context, codec, *records);
    }
    if (result != SaveResult::written) {
        reportFailure(failure, result, codec);
        return false;
    }
    return true;
}

} // namespace dovrane
