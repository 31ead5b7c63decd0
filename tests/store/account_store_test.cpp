/*
 * Checks how the account file is read, appended to, updated and trimmed, down to its exact bytes,
 * its permissions and the messages a failure leaves. Tests put raw bytes into the file, drive the
 * store through the fixture, then compare what load() gives back with what is on disk or what the
 * Python reader sees, so both programs must agree on the format. load() also fills
 * context->state.accounts, so tests of update and remove call it first or set that list by hand.
 * Failure texts pile up in the fixture over a whole test and are compared in order.
 */
#include "store/account_store_fixture.h"

namespace dovrane::test {
namespace {

// Compared for equality after masking, so one extra bit for group or others fails the test just as
// a missing owner bit does.
constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

// ---- loading

TEST_F(AccountStore, MissingFileIsCreatedEmptyAndOwnerOnly)
{
    EXPECT_TRUE(load().empty());
    ASSERT_TRUE(fs::is_regular_file(file()));
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask, ownerOnly);
    EXPECT_FALSE(lastLoadHadContent);
}

TEST_F(AccountStore, EmptyFileLoadsNothingAndSaysItWasEmpty)
{
    writeBytes(file(), "");
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(messageTexts().empty() && statusTexts().empty());
    EXPECT_FALSE(lastLoadHadContent);
}

TEST_F(AccountStore, OnlyAFileThatCannotBeReadIsReportedUnreadable)
{
    // This first read also creates the file, which is why the second one meets an empty file and
    // not a missing one.
    EXPECT_FALSE(read().unreadable) << "missing";
    EXPECT_FALSE(read().unreadable) << "empty, as the first load made it";
    writeBytes(file(), "a|p|b-!!-");
    EXPECT_FALSE(read().unreadable) << "with a record";

    fs::remove(file());
    // A directory under the file's name exists but cannot be read as a file, whatever rights the
    // test runs with; taking away read permission would not stop root.
    fs::create_directory(file());
    const StoredAccounts stored = read();
    EXPECT_TRUE(stored.unreadable);
    EXPECT_TRUE(stored.accounts.empty());
    EXPECT_FALSE(stored.fileHadContent);
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(AccountStore, ClearFileWrittenByPythonLoads)
{
    // The fields go over as hex joined by ":", so separators and non-ASCII bytes inside a value
    // cannot be mistaken for the argument's own. The "::" in the third record is an empty
    // password.
    ASSERT_EQ(runOracle({"write-users", file().string(), toHex("a") + ":" + toHex("p") + ":" + toHex("b"),
                         toHex("亅剕") + ":" + toHex("密码") + ":" + toHex("BDUSS=x|y"),
                         toHex("c") + "::" + toHex("BDUSS=z")})
                  .exitCode,
              0);
    // "x|y" in a clear BDUSS splits: the clear form cannot hold "|", so the
    // second record's BDUSS is "BDUSS=x" and "y" is an ignored fourth field.
    EXPECT_EQ(load(),
              (std::vector<Triple>{{"a", "p", "b"}, {"亅剕", "密码", "BDUSS=x"}, {"c", "", "BDUSS=z"}}));
}

struct ParseCase {
    const char* name;
    std::string contents;
    std::vector<Triple> accounts;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure; without it the
// parameter would appear as a dump of its bytes.
void PrintTo(const ParseCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class AccountFileParsing : public AccountStore, public ::testing::WithParamInterface<ParseCase> { };

// Clear records stay clear on disk after a load. They become protected only when an update or
// delete rewrites the file.
TEST_P(AccountFileParsing, Loads)
{
    writeBytes(file(), GetParam().contents);
    EXPECT_EQ(load(), GetParam().accounts);
    EXPECT_EQ(readBytes(file()), GetParam().contents) << "loading never writes";
}

// Splitting goes by character, not by byte: the second byte of 亅 is 7C, the same as "|", yet the
// name stays whole. A locked account loses its BDUSS too, although "b" was in clear form. The
// marker alone does not make a field protected: the short "dpapi:AAAA" is loaded as an ordinary
// password.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountFileParsing,
    ::testing::Values(
        ParseCase{"one_record", "a|p|b-!!-", {{"a", "p", "b"}}},
        ParseCase{"no_final_terminator", "a|p|b", {{"a", "p", "b"}}},
        ParseCase{"two_records", "a|p|b-!!-c|q|d-!!-", {{"a", "p", "b"}, {"c", "q", "d"}}},
        ParseCase{"empty_record_skipped", "a|p|b-!!--!!-c|q|d-!!-", {{"a", "p", "b"}, {"c", "q", "d"}}},
        ParseCase{"leading_empty_record_skipped", "-!!-a|p|b-!!-", {{"a", "p", "b"}}},
        ParseCase{"short_record_filled", "a|p-!!-c-!!-", {{"a", "p", ""}, {"c", "", ""}}},
        ParseCase{"empty_bduss_field", "a|p|-!!-", {{"a", "p", ""}}},
        ParseCase{"extra_fields_ignored", "a|p|b|x|y-!!-", {{"a", "p", "b"}}},
        ParseCase{"gbk_trail_byte_7c", "亅剕|p|b-!!-", {{"亅剕", "p", "b"}}},
        ParseCase{"zero_byte_ends_the_text", std::string("a|p|b-!!-\0c|q|d-!!-", 19), {{"a", "p", "b"}}},
        // A sealed value no key here opens is no password: the account is locked.
        ParseCase{"foreign_protected_field",
                  "a|dpapi:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|b-!!-",
                  {{"a", "", "", "locked"}}},
        ParseCase{"clear_field_that_looks_marked", "a|dpapi:AAAA|b-!!-", {{"a", "dpapi:AAAA", "b"}}}),
    CaseName());

// An append leaves earlier records byte for byte as they were, here still clear. The number after
// "protected" matches the length of the clear value: 15 for "secret-password", 14 for
// "BDUSS=token123".
TEST_F(AccountStore, AppendKeepsOldRecordsAndProtectsTheNewOne)
{
    const std::string old = "a|p|b-!!-";
    writeBytes(file(), old);
    ASSERT_TRUE(append("李毅", "secret-password", "BDUSS=token123"));

    const std::string now = readBytes(file());
    EXPECT_EQ(now.substr(0, old.size()), old);
    EXPECT_EQ(now.find("secret-password"), std::string::npos);
    EXPECT_EQ(now.find("token123"), std::string::npos);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask, ownerOnly);
    EXPECT_EQ(pythonReadsFile(),
              (std::vector<std::string>{toHex("a") + " clear:" + toHex("p") + " clear:" + toHex("b"),
                                        toHex("李毅") + " protected:15 protected:14"}));
    EXPECT_TRUE(messageTexts().empty());
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "p", "b"}, {"李毅", "secret-password", "BDUSS=token123"}}));
}

// An empty password is not sealed, so Python reports "empty" and not "protected:0".
TEST_F(AccountStore, AppendWritesAnEmptyValueAsAnEmptyField)
{
    writeBytes(file(), "");
    ASSERT_TRUE(append("u", "", "BDUSS=t"));
    EXPECT_EQ(pythonReadsFile(), std::vector<std::string>{toHex("u") + " empty protected:7"});
    EXPECT_EQ(load(), (std::vector<Triple>{{"u", "", "BDUSS=t"}}));
}

// The missing terminator has to be written before the new record. Without it "a|p|b" and "c|..."
// would run together, and the first BDUSS would read "bc".
TEST_F(AccountStore, AppendAfterAnUnterminatedRecordKeepsBoth)
{
    writeBytes(file(), "a|p|b");
    ASSERT_TRUE(append("c", "q", "d"));
    EXPECT_TRUE(readBytes(file()).starts_with("a|p|b-!!-c|dpapi:"));
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "p", "b"}, {"c", "q", "d"}}));
}

TEST_F(AccountStore, AppendAfterAnEndTheLoaderDoesNotSeeKeepsTheNewRecordWhole)
{
    // Files of another writer: one ends in half a character, which would
    // swallow the terminator's first byte; in the other the last "-!!-" is
    // overlapped by the one before it, so the loader does not end there.
    for (const std::string& old : {std::string("a|p|b\x81"), std::string("a|p|b-!!-!!-")}) {
        writeBytes(file(), old);
        ASSERT_TRUE(append("c", "q", "d"));
        // Only the first and last accounts are compared, because what is left of the odd ending
        // may load as a record of its own between them.
        const std::vector<Triple> loaded = load();
        ASSERT_FALSE(loaded.empty());
        EXPECT_EQ(loaded.front(), (Triple{"a", "p", "b"}));
        EXPECT_EQ(loaded.back(), (Triple{"c", "q", "d"})) << "after " << toHex(old);
    }
}

TEST_F(AccountStore, AppendToAMissingFileCreatesItOwnerOnly)
{
    // The first account stored without a load before it (the command line,
    // a file deleted meanwhile).
    ASSERT_TRUE(append("u", "p", "BDUSS=b"));
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask, ownerOnly);
    EXPECT_EQ(pythonReadsFile(), std::vector<std::string>{toHex("u") + " protected:1 protected:7"});
    EXPECT_EQ(load(), (std::vector<Triple>{{"u", "p", "BDUSS=b"}}));
    EXPECT_TRUE(messageTexts().empty());
}

class UnstorableName : public AccountStore, public ::testing::WithParamInterface<std::string> { };

TEST_P(UnstorableName, IsRefusedAndTheFileKept)
{
    const std::string old = "a|p|b-!!-";
    writeBytes(file(), old);
    // Update needs a user it can find: for an unknown one it fails without a message, and the
    // second text expected below would be missing.
    context->state.accounts.push_back({GetParam(), "p", "b"});
    EXPECT_FALSE(append(GetParam(), "p2", "b2"));
    EXPECT_FALSE(update(GetParam(), "p2", "b2"));
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"保存账号失败！", "保存账号失败！"}));
    EXPECT_EQ(readBytes(file()), old);
}

// The last name ends in half a character, which would take the "|" after it as its second byte and
// merge the name with the password.
INSTANTIATE_TEST_SUITE_P(Names, UnstorableName,
                         ::testing::Values("a|b", "|", "a-!!-b", "-!!-", std::string("ab\xB0", 3)));

// An unfinished terminator such as "-!!" is allowed, and so is an empty name. In "亅|" the bar
// follows a complete character, so it is a real separator and the name is refused.
TEST(StorableUserName, SeparatorsCountOnlyAtCharacterStarts)
{
    EXPECT_TRUE(isStorableUserName("亅剕")); // 81 7C, 84 7C: "|" only as a second byte
    EXPECT_TRUE(isStorableUserName("普通-!!"));
    EXPECT_TRUE(isStorableUserName(""));
    EXPECT_FALSE(isStorableUserName("亅|"));
    EXPECT_FALSE(isStorableUserName("李-!!-"));
}

// ---- updating and deleting

TEST_F(AccountStore, UpdateChangesEveryRecordOfTheUserAndProtectsAll)
{
    // User b's values contain "old" as well, so a replacement by text instead of by record would
    // damage them. Both records of a must change, and b's must come back the same though now
    // protected.
    writeBytes(file(), "a|old|BDUSS=old-!!-b|xoldx|BDUSS=oldold-!!-a|old2|BDUSS=old2-!!-");
    load();
    ASSERT_TRUE(update("a", "new", "BDUSS=new"));
    EXPECT_EQ(pythonReadsFile(),
              (std::vector<std::string>{toHex("a") + " protected:3 protected:9",
                                        toHex("b") + " protected:5 protected:12",
                                        toHex("a") + " protected:3 protected:9"}));
    EXPECT_EQ(load(),
              (std::vector<Triple>{
                  {"a", "new", "BDUSS=new"}, {"b", "xoldx", "BDUSS=oldold"}, {"a", "new", "BDUSS=new"}}));
    EXPECT_TRUE(messageTexts().empty());
}

// Names are matched by case, so "A" is not "a". Both calls return false with no failure set, which
// the fixture does not count as a message.
TEST_F(AccountStore, UpdateAndDeleteOfAnUnknownUserTouchNothing)
{
    const std::string old = "a|p|b-!!-";
    writeBytes(file(), old);
    load();
    EXPECT_FALSE(update("A", "x", "y"));
    EXPECT_FALSE(remove("A"));
    EXPECT_EQ(readBytes(file()), old);
    EXPECT_TRUE(messageTexts().empty());
}

// Both records of a go, not just the first. The one that stays was clear and is sealed during the
// rewrite.
TEST_F(AccountStore, DeleteDropsTheUserAndProtectsTheRest)
{
    writeBytes(file(), "a|p|b-!!-c|q|d-!!-a|p2|b2-!!-");
    load();
    ASSERT_TRUE(remove("a"));
    EXPECT_EQ(pythonReadsFile(), std::vector<std::string>{toHex("c") + " protected:1 protected:1"});
    EXPECT_EQ(load(), (std::vector<Triple>{{"c", "q", "d"}}));
}

TEST_F(AccountStore, DeletingTheOnlyAccountLeavesAnEmptyFile)
{
    writeBytes(file(), "");
    ASSERT_TRUE(append("u", "p", "b"));
    load();
    ASSERT_TRUE(remove("u"));
    EXPECT_EQ(readBytes(file()), "");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask, ownerOnly);
    EXPECT_TRUE(load().empty());
    EXPECT_FALSE(lastLoadHadContent);
}

// ---- failures leave the file whole

TEST_F(AccountStore, FailedWritesKeepTheFileAndSaySo)
{
    writeBytes(file(), "a|p|b-!!-c|q|d-!!-");
    load();
    const std::string old = readBytes(file());
    {
        // The old contents are 18 bytes, so a write may reach 82. The block ends the limit before
        // the results are checked.
        FileSizeLimit limit(old.size() + 64); // the disk fills up while the new file is written
        ASSERT_TRUE(limit.active());
        const std::string longPassword(2000, 'x');
        EXPECT_FALSE(append("c", longPassword, "d"));
        EXPECT_FALSE(update("a", longPassword, "d"));
        EXPECT_FALSE(remove("a")); // c's record, now protected, outgrows the limit
    }
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"保存账号失败！", "保存账号失败！", "保存更改出错"}));
    EXPECT_EQ(readBytes(file()), old);
    // No half-written temporary file may stay behind; "config" is the directory above the key
    // file.
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"Sign_User.dat", "config"}));
}

TEST_F(AccountStore, KeyThatCannotBeMadeWritesNothing)
{
    writeBytes(file(), "a|p|b-!!-c|q|d-!!-");
    load();
    // With a regular file named "config", the directories leading to the key cannot be created, so
    // no new key can be stored.
    writeBytes(dir / "config", "a file where the key's directory should be");
    EXPECT_FALSE(append("c", "q", "d"));
    EXPECT_FALSE(update("a", "x", "y"));
    EXPECT_FALSE(remove("a")); // c's record needs the key as well
    EXPECT_EQ(readBytes(file()), "a|p|b-!!-c|q|d-!!-");
    // Deleting the last record needs no key: nothing is left to protect.
    writeBytes(file(), "c|q|d-!!-");
    // The file was replaced without a load, so the list is set to match it.
    context->state.accounts = {{"c", "q", "d"}};
    EXPECT_TRUE(remove("c"));
    EXPECT_EQ(readBytes(file()), "");
    const auto texts = messageTexts();
    // Three texts for four calls: the last remove succeeded and adds none. The key's reason
    // follows each message on a new line.
    ASSERT_EQ(texts.size(), 3u);
    const std::string why =
        "\r\n无法建立新的账号密钥：无法建立密钥文件（" + context->secretKeyFile.string() + "）。";
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{"保存账号失败！" + why, "保存账号失败！" + why, "保存更改出错" + why}));
}

TEST_F(AccountStore, UnreadableFileIsNeverOverwritten)
{
    // Loading a directory gives no accounts, so the user is put in by hand; otherwise update and
    // remove would fail as for an unknown user, without a message.
    context->state.accounts = {{"a", "p", "b"}};
    fs::create_directory(file());
    EXPECT_FALSE(append("c", "q", "d"));
    EXPECT_FALSE(update("a", "x", "y"));
    EXPECT_FALSE(remove("a"));
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"保存账号失败！", "保存账号失败！", "保存更改出错"}));
}

} // namespace
} // namespace dovrane::test
