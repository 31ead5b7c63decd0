#include "store/secret_box.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

class SecretBox : public ::testing::Test {
protected:
    TempDir dir;
    fs::path keyFile = dir / "config/dovrane/secret.key";
};

TEST_F(SecretBox, KeyFileIsMadeOnFirstUseOwnerOnly)
{
    const mode_t saved = ::umask(0); // a careless umask must not widen it
    const auto field = SecretFieldCodec(keyFile).protect("secret");
    ::umask(saved);
    ASSERT_TRUE(field);
    ASSERT_TRUE(fs::is_regular_file(keyFile));
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    const std::string key = readBytes(keyFile);
    ASSERT_TRUE(SecretFieldCodec(keyFile).protect("another"));
    EXPECT_EQ(readBytes(keyFile), key) << "the key is made once";
}

TEST_F(SecretBox, FieldsRoundTrip)
{
    for (const std::string& value : {std::string("p"), std::string("BDUSS=abc;def"), std::string("密码|-!!-"),
                                     std::string("a\0b", 3), std::string(5000, 'x')}) {
        const auto field = SecretFieldCodec(keyFile).protect(value);
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->starts_with("dpapi:"));
        EXPECT_EQ(field->find('|'), std::string::npos);
        EXPECT_EQ(field->find("-!!-"), std::string::npos);
        if (value.size() > 2) {
            EXPECT_EQ(field->find(value), std::string::npos) << "the value is not in the field";
        }
        EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), value);
    }
}

TEST_F(SecretBox, EveryFieldHasItsOwnNonce)
{
    const auto first = SecretFieldCodec(keyFile).protect("same");
    const auto second = SecretFieldCodec(keyFile).protect("same");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

TEST_F(SecretBox, EmptyValueIsAnEmptyField)
{
    EXPECT_EQ(SecretFieldCodec(keyFile).protect(""), std::string());
    EXPECT_FALSE(fs::exists(keyFile)) << "no key is needed for nothing";
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(""), "");
}

TEST_F(SecretBox, ProtectedFieldsTheKeyDoesNotOpenRevealNothing)
{
    const auto field = SecretFieldCodec(keyFile).protect("password");
    ASSERT_TRUE(field);
    const fs::path otherKey = dir / "other/secret.key";
    const auto foreign = SecretFieldCodec(otherKey).protect("password");
    ASSERT_TRUE(foreign);

    std::string tampered = *field;
    const std::size_t middle = 6 + (tampered.size() - 6) / 2;
    tampered[middle] = tampered[middle] == 'A' ? 'B' : 'A';

    // Their text is never a password or token.
    for (const std::string& text : {*foreign, // another user's key
                                    tampered, // one changed byte
                                    field->substr(0, field->size() - 4)}) { // cut short
        EXPECT_EQ(SecretFieldCodec(keyFile).reveal(text), std::nullopt) << text;
    }
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), "password");

    // One bit of the key flipped: another key.
    std::string key = readBytes(keyFile);
    key[7] = static_cast<char>(key[7] ^ 0x10);
    writeBytes(keyFile, key);
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), std::nullopt);
    // No key at all, or a file that is not one.
    fs::remove(keyFile);
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), std::nullopt);
    writeBytes(keyFile, "");
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), std::nullopt);
}

TEST_F(SecretBox, ClearFieldsAreTheirOwnText)
{
    const auto field = SecretFieldCodec(keyFile).protect("password");
    ASSERT_TRUE(field);
    for (const std::string& text : {std::string("dpapi:"), // marker alone
                                    std::string("dpapi:not base64!"), // not Base64
                                    std::string("dpapi:AAAA"), // too short to be a sealed value
                                    std::string("plain password"), // clear form
                                    std::string("DPAPI:") + field->substr(6)}) {
        EXPECT_EQ(SecretFieldCodec(keyFile).reveal(text), text);
    }
    fs::remove(keyFile);
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal("plain password"), "plain password") << "no key needed";
}

TEST_F(SecretBox, ReadingNeverMakesAKey)
{
    const auto foreign = SecretFieldCodec(dir / "other.key").protect("x");
    ASSERT_TRUE(foreign);
    SecretFieldCodec codec(keyFile);
    EXPECT_EQ(codec.reveal(*foreign), std::nullopt);
    EXPECT_TRUE(codec.keyMissing());
    EXPECT_FALSE(fs::exists(keyFile));
}

TEST_F(SecretBox, NoKeyIsMadeWhileLockedRecordsAreKept)
{
    SecretFieldCodec codec(keyFile);
    EXPECT_EQ(codec.protect("secret", LockedRecords::kept), std::nullopt);
    EXPECT_TRUE(codec.keyMissing());
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_EQ(codec.protect("", LockedRecords::kept), "") << "nothing to protect needs no key";

    // Allowed later in the same operation, the key is made after all.
    const auto field = codec.protect("secret");
    ASSERT_TRUE(field);
    EXPECT_FALSE(codec.keyMissing());
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*field), "secret");
}

TEST_F(SecretBox, AKeyThatOpensNoStoredFieldSealsNothingWhileLockedRecordsAreKept)
{
    const auto own = SecretFieldCodec(keyFile).protect("mine");
    const auto foreign = SecretFieldCodec(dir / "other.key").protect("theirs");
    ASSERT_TRUE(own && foreign);

    SecretFieldCodec strangersOnly(keyFile);
    EXPECT_EQ(strangersOnly.reveal(*foreign), std::nullopt);
    EXPECT_EQ(strangersOnly.protect("new", LockedRecords::kept), std::nullopt);
    EXPECT_NE(strangersOnly.keyProblem().find("打不开任何已保存的账号"), std::string::npos);
    EXPECT_TRUE(strangersOnly.protect("new")) << "with nothing locked kept, the key seals";

    SecretFieldCodec mixed(keyFile);
    EXPECT_EQ(mixed.reveal(*foreign), std::nullopt);
    EXPECT_EQ(mixed.reveal(*own), "mine");
    const auto sealed = mixed.protect("new", LockedRecords::kept);
    ASSERT_TRUE(sealed) << "a key that opens a stored field is the accounts' key";
    EXPECT_EQ(mixed.keyProblem(), "");
    EXPECT_EQ(SecretFieldCodec(keyFile).reveal(*sealed), "new");
    EXPECT_EQ(mixed.sealedFieldsSeen(), 2u);
    EXPECT_EQ(mixed.sealedFieldsOpened(), 1u);
}

TEST_F(SecretBox, AGivenKeyIsUsedAsItIsAndNothingIsMade)
{
    const auto field = SecretFieldCodec(keyFile).protect("value");
    ASSERT_TRUE(field);
    const auto key = keyFromText(readBytes(keyFile));
    ASSERT_TRUE(key);
    fs::remove(keyFile);
    SecretFieldCodec given(*key);
    EXPECT_EQ(given.reveal(*field), "value");
    EXPECT_FALSE(fs::exists(keyFile));
}

TEST_F(SecretBox, DamagedKeyFileIsNeitherUsedNorReplaced)
{
    fs::create_directories(keyFile.parent_path());
    writeBytes(keyFile, "too short");
    SecretFieldCodec codec(keyFile);
    EXPECT_FALSE(codec.protect("secret"));
    EXPECT_FALSE(codec.keyMissing()) << "a damaged key is not a missing one";
    EXPECT_EQ(readBytes(keyFile), "too short");
}

TEST_F(SecretBox, KeyThatCannotBeMadeFailsTheField)
{
    writeBytes(dir / "config", "a file where the directory should be");
    EXPECT_FALSE(SecretFieldCodec(keyFile).protect("secret"));
}

} // namespace
} // namespace dovrane::test
