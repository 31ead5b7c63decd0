#include "store/account_store.h"

#include "http/encoding.h"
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

constexpr char saveAccountFailed[] = "保存账号失败！";
constexpr char saveChangesFailed[] = "保存更改出错";

std::filesystem::path accountFile(const AppContext& context)
{
    return context.dataDir / accountFileName;
}

void showMessage(AppContext& context, const std::string& text)
{
    if (context.window)
        context.window->showMessage(text, "信息：", MessageIcon::none);
}

bool hasAccount(const AppContext& context, const std::string& userName)
{
    return std::any_of(context.state.accounts.begin(), context.state.accounts.end(),
                       [&](const AccountEntry& account) { return account.userName == userName; });
}

// The records of the file's text, the fields still in their stored form.
// An empty record is skipped; a short one gets empty text for what it lacks.
std::vector<AccountEntry> parseStoredRecords(std::string_view text)
{
    text = untilZero(text);
    std::vector<AccountEntry> records;
    for (const std::string& record : splitText(text, recordEnd)) {
        if (record.empty())
            continue;
        std::vector<std::string> fields = splitText(record, fieldSeparator);
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        records.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
    }
    return records;
}

AccountEntry revealRecord(SecretFieldCodec& codec, const AccountEntry& stored)
{
    return {stored.userName, codec.reveal(stored.password), codec.reveal(stored.bduss)};
}

// The accounts of the file with their secrets in the clear, or nothing when
// the file exists but cannot be read: then nothing may be written, or the
// accounts in it would be lost.
std::optional<std::vector<AccountEntry>> readAccounts(const AppContext& context)
{
    const FileContents file = readWholeFile(accountFile(context), maxAccountFileSize);
    if (file.status == ReadStatus::missing)
        return std::vector<AccountEntry>{};
    if (file.status != ReadStatus::ok)
        return std::nullopt;
    SecretFieldCodec codec(context.secretKeyFile);
    std::vector<AccountEntry> accounts;
    for (const AccountEntry& stored : parseStoredRecords(file.bytes))
        accounts.push_back(revealRecord(codec, stored));
    return accounts;
}

// One record with both secrets in the protected form, or nothing when they
// cannot be protected.
std::optional<std::string> buildRecord(SecretFieldCodec& codec, const AccountEntry& account)
{
    const auto passwordField = codec.protect(account.password);
    const auto bdussField = codec.protect(account.bduss);
    if (!passwordField || !bdussField)
        return std::nullopt;
    return account.userName + fieldSeparator + *passwordField + fieldSeparator + *bdussField + recordEnd;
}

bool writeAccounts(const AppContext& context, const std::vector<AccountEntry>& accounts)
{
    SecretFieldCodec codec(context.secretKeyFile);
    std::string text;
    for (const AccountEntry& account : accounts) {
        const auto record = buildRecord(codec, account);
        if (!record)
            return false;
        text += *record;
    }
    return writeFileAtomically(accountFile(context), text, ownerOnly);
}

// Calls visit(position) for the start of every character of a GBK text, where
// a byte of 0x80 or above starts a two-byte character; stops when it returns
// true. Returns false when the text ends inside a character.
template <typename Visit> bool forEachCharacter(std::string_view text, Visit visit)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (visit(i))
            return true;
        i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    }
    return i == text.size();
}

// Whether the text ends with a record terminator, read as the loader reads it.
bool endsWithRecordEnd(std::string_view text)
{
    bool found = false;
    forEachCharacter(text, [&](std::size_t i) {
        found = text.substr(i) == recordEnd;
        return found;
    });
    return found;
}

} // namespace

bool isStorableUserName(const std::string& userName)
{
    const std::string_view name = userName;
    bool separatorFound = false;
    const bool whole = forEachCharacter(name, [&](std::size_t i) {
        separatorFound = name[i] == '|' || name.substr(i).starts_with(recordEnd);
        return separatorFound;
    });
    return whole && !separatorFound;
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
    if (file.status != ReadStatus::ok || file.bytes.empty())
        return {};

    StoredAccounts result;
    result.fileHadContent = true;
    SecretFieldCodec codec(context.secretKeyFile);
    for (const AccountEntry& stored : parseStoredRecords(file.bytes))
        result.accounts.push_back(revealRecord(codec, stored));
    return result;
}

bool appendAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss)
{
    std::optional<std::string> contents;
    if (isStorableUserName(userName)) {
        FileContents file = readWholeFile(accountFile(context), maxAccountFileSize);
        SecretFieldCodec codec(context.secretKeyFile);
        const auto record =
            file.status == ReadStatus::ok ? buildRecord(codec, {userName, password, bduss}) : std::nullopt;
        if (record) {
            // The old bytes stay as they are; a last record that lacks its
            // terminator gets one, or the new record would merge into it.
            contents = std::move(file.bytes);
            if (!contents->empty() && !endsWithRecordEnd(*contents))
                *contents += recordEnd;
            *contents += *record;
        }
    }
    if (!contents || !writeFileAtomically(accountFile(context), *contents, ownerOnly)) {
        showMessage(context, saveAccountFailed);
        return false;
    }
    return true;
}

bool updateAccount(AppContext& context, const std::string& userName, const std::string& password,
                   const std::string& bduss)
{
    if (!hasAccount(context, userName))
        return false;
    auto accounts = isStorableUserName(userName) ? readAccounts(context) : std::nullopt;
    if (accounts) {
        for (AccountEntry& account : *accounts) {
            if (account.userName == userName) {
                account.password = password;
                account.bduss = bduss;
            }
        }
    }
    if (!accounts || !writeAccounts(context, *accounts)) {
        showMessage(context, saveAccountFailed);
        return false;
    }
    return true;
}

bool deleteAccount(AppContext& context, const std::string& userName)
{
    if (!hasAccount(context, userName))
        return false;
    auto accounts = readAccounts(context);
    if (accounts)
        std::erase_if(*accounts, [&](const AccountEntry& account) { return account.userName == userName; });
    if (!accounts || !writeAccounts(context, *accounts)) {
        showMessage(context, saveChangesFailed);
        return false;
    }
    return true;
}

} // namespace dovrane
