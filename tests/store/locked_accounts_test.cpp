// Accounts whose secrets the key at hand does not open: they load locked, and
// no save may lose them before the right key is back.

#include "store/account_store_fixture.h"
#include "store/secret_box.h"

namespace dovrane::test {
namespace {

enum class KeyFault { missing, another, oneBitFlipped };

struct KeyFaultCase {
    const char* name;
    KeyFault fault;
    const char* explains; // what the refusal says of the key
};

void PrintTo(const KeyFaultCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LockedAccounts : public AccountStore {
protected:
    fs::path keyFile() const { return context->secretKeyFile; }

    // c in the clear (a file from before protection), then a and b protected
    // under the right key. Returns the file's bytes.
    std::string storeAccounts()
    {
        writeBytes(file(), "c|pc|BDUSS=tc-!!-");
        EXPECT_TRUE(append("a", "pa", "BDUSS=ta"));
        EXPECT_TRUE(append("b", "pb", "BDUSS=tb"));
        rightKey = readBytes(keyFile());
        EXPECT_EQ(rightKey.size(), 32u);
        return readBytes(file());
    }

    void breakKey(KeyFault fault)
    {
        switch (fault) {
        case KeyFault::missing:
            fs::remove(keyFile());
            break;
        case KeyFault::another: {
            // Another user's key, as made for a fresh profile.
            const fs::path otherKey = dir / "other/secret.key";
            ASSERT_TRUE(SecretFieldCodec(otherKey).protect("x"));
            fs::copy_file(otherKey, keyFile(), fs::copy_options::overwrite_existing);
            ASSERT_NE(readBytes(keyFile()), rightKey);
            break;
        }
        case KeyFault::oneBitFlipped: {
            std::string key = rightKey;
            key[13] = static_cast<char>(key[13] ^ 0x04);
            writeBytes(keyFile(), key);
            break;
        }
        }
    }

    // The records of a and b exactly as they were stored.
    std::vector<std::string> protectedRecords() const
    {
        const std::size_t start = bytesBefore.find("a|dpapi:");
        const std::size_t middle = bytesBefore.find("b|dpapi:");
        return {bytesBefore.substr(start, middle - start), bytesBefore.substr(middle)};
    }

    bool keepsProtectedRecords() const
    {
        const std::string now = readBytes(file());
        for (const std::string& record : protectedRecords()) {
            if (now.find(record) == std::string::npos)
                return false;
        }
        return true;
    }

    std::string rightKey;
    std::string bytesBefore;
};

class LockedAccountsByFault : public LockedAccounts, public ::testing::WithParamInterface<KeyFaultCase> { };

TEST_P(LockedAccountsByFault, AreNeverLostAndOpenAgainWithTheRightKey)
{
    bytesBefore = storeAccounts();
    breakKey(GetParam().fault);
    const std::string keyAtHand = readBytes(keyFile());

    // A sealed field is never taken for a password or token.
    EXPECT_EQ(
        load(),
        (std::vector<Triple>{{"c", "pc", "BDUSS=tc"}, {"a", "", "", "locked"}, {"b", "", "", "locked"}}));

    // Saves that need a key: no key is made for the missing one, and a key
    // that opens none of the stored accounts seals nothing; the user is told
    // why and what helps.
    EXPECT_FALSE(append("n", "pn", "BDUSS=tn"));
    load();
    EXPECT_FALSE(update("c", "pc2", "BDUSS=tc2"));
    EXPECT_TRUE(keepsProtectedRecords());
    // Dropping c leaves nothing that needs a key.
    ASSERT_TRUE(remove("c"));
    EXPECT_TRUE(keepsProtectedRecords());

    EXPECT_EQ(readBytes(keyFile()), keyAtHand) << "no key made, none replaced";
    EXPECT_EQ(fs::exists(keyFile()), GetParam().fault != KeyFault::missing);
    const auto texts = messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts) {
        EXPECT_TRUE(text.starts_with("保存账号失败！\r\n")) << text;
        EXPECT_NE(text.find(GetParam().explains), std::string::npos) << text;
        EXPECT_NE(text.find(keyFile().string()), std::string::npos) << text;
        EXPECT_NE(text.find("dovrane key import"), std::string::npos) << text;
    }
    EXPECT_EQ(readBytes(file()), protectedRecords()[0] + protectedRecords()[1]);

    // The right key back: every account it protected opens again.
    writeBytes(keyFile(), rightKey);
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LockedAccountsByFault,
    ::testing::Values(KeyFaultCase{"key_missing", KeyFault::missing, "密钥文件不见了"},
                      KeyFaultCase{"another_key", KeyFault::another, "打不开任何已保存的账号"},
                      KeyFaultCase{"one_bit_flipped", KeyFault::oneBitFlipped, "打不开任何已保存的账号"}),
    CaseName());

TEST_F(LockedAccounts, LoggingALockedAccountInAgainReplacesItsRecord)
{
    // b's record comes from another key; the key at hand opens a's.
    storeAccounts();
    const std::string sealedElsewhere = *SecretFieldCodec(dir / "other/secret.key").protect("pb");
    const std::string aRecord = "a|" + *SecretFieldCodec(keyFile()).protect("pa") + "|"
        + *SecretFieldCodec(keyFile()).protect("BDUSS=ta") + "-!!-";
    writeBytes(file(), aRecord + "b|" + sealedElsewhere + "|" + sealedElsewhere + "-!!-");
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "", "", "locked"}}));

    ASSERT_TRUE(update("b", "pb2", "BDUSS=tb2"));
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "pb2", "BDUSS=tb2"}}));
    EXPECT_TRUE(messageTexts().empty());
}

TEST_F(LockedAccounts, AKeyThatOpensSomeStoredAccountsStillSeals)
{
    // One account from another key beside one the key at hand opens: the
    // key is the accounts' key, the stranger stays as it is.
    storeAccounts();
    const std::string sealedElsewhere = *SecretFieldCodec(dir / "other/secret.key").protect("px");
    const std::string xRecord = "x|" + sealedElsewhere + "|" + sealedElsewhere + "-!!-";
    writeBytes(file(), readBytes(file()) + xRecord);
    load();
    ASSERT_TRUE(append("n", "pn", "BDUSS=tn"));
    EXPECT_EQ(load(),
              (std::vector<Triple>{{"c", "pc", "BDUSS=tc"},
                                   {"a", "pa", "BDUSS=ta"},
                                   {"b", "pb", "BDUSS=tb"},
                                   {"x", "", "", "locked"},
                                   {"n", "pn", "BDUSS=tn"}}));
    EXPECT_NE(readBytes(file()).find(xRecord), std::string::npos);
}

TEST_F(LockedAccounts, WithTheKeyMissingTheOnlyLockedAccountCanBeLoggedInAgain)
{
    // Nothing else needs the missing key once its one record is replaced.
    writeBytes(file(), "");
    ASSERT_TRUE(append("a", "pa", "BDUSS=ta"));
    fs::remove(keyFile());
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "", "", "locked"}}));
    ASSERT_TRUE(update("a", "pa2", "BDUSS=ta2"));
    EXPECT_TRUE(fs::exists(keyFile()));
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "pa2", "BDUSS=ta2"}}));
    EXPECT_TRUE(messageTexts().empty());
}

struct UnusableKeyCase {
    const char* name;
    std::string contents;
    bool directory; // a directory instead of the contents
    const char* why; // what the refusal says is wrong with it
};

void PrintTo(const UnusableKeyCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnusableKey : public LockedAccounts, public ::testing::WithParamInterface<UnusableKeyCase> { };

TEST_P(UnusableKey, RefusesSavesAndIsLeftAlone)
{
    writeBytes(file(), "c|pc|BDUSS=tc-!!-");
    fs::create_directories(keyFile().parent_path());
    if (GetParam().directory)
        fs::create_directory(keyFile());
    else
        writeBytes(keyFile(), GetParam().contents);
    load();
    EXPECT_FALSE(append("n", "pn", "BDUSS=tn"));
    EXPECT_FALSE(update("c", "pc2", "BDUSS=tc2"));
    const auto texts = messageTexts();
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts) {
        EXPECT_TRUE(
            text.starts_with("保存账号失败！\r\n密钥文件（" + keyFile().string() + "）不是有效的密钥（"))
            << text;
        EXPECT_NE(text.find(GetParam().why), std::string::npos) << text;
        EXPECT_NE(text.find("dovrane key import"), std::string::npos) << text;
    }
    EXPECT_EQ(readBytes(file()), "c|pc|BDUSS=tc-!!-");
    if (GetParam().directory)
        EXPECT_TRUE(fs::is_directory(keyFile()));
    else
        EXPECT_EQ(readBytes(keyFile()), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(Keys, UnusableKey,
                         ::testing::Values(UnusableKeyCase{"empty", "", false, "它是空的"},
                                           UnusableKeyCase{"wrong_size", std::string(31, 'k'), false,
                                                           "它只有 31 字节，密钥应为 32 字节"},
                                           UnusableKeyCase{"too_long", std::string(33, 'k'), false,
                                                           "它比 32 字节的密钥大"},
                                           UnusableKeyCase{"directory", "", true, "它是一个目录"}),
                         CaseName());

} // namespace
} // namespace dovrane::test
