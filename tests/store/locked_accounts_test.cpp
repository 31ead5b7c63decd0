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
        EXPECT_TRUE(appendAccount(*context, "a", "pa", "BDUSS=ta"));
        EXPECT_TRUE(appendAccount(*context, "b", "pb", "BDUSS=tb"));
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
    const bool keyMissing = GetParam().fault == KeyFault::missing;

    // A sealed field is never taken for a password or token.
    EXPECT_EQ(
        load(),
        (std::vector<Triple>{{"c", "pc", "BDUSS=tc"}, {"a", "", "", "locked"}, {"b", "", "", "locked"}}));

    // Saves of other accounts: with a key at hand they are written under it;
    // without one no key is made, and the user is told why.
    EXPECT_EQ(appendAccount(*context, "n", "pn", "BDUSS=tn"), !keyMissing);
    load();
    EXPECT_EQ(updateAccount(*context, "c", "pc2", "BDUSS=tc2"), !keyMissing);
    EXPECT_TRUE(keepsProtectedRecords());
    // Dropping c leaves nothing that needs a key.
    ASSERT_TRUE(deleteAccount(*context, "c"));
    EXPECT_TRUE(keepsProtectedRecords());

    if (keyMissing) {
        EXPECT_FALSE(fs::exists(keyFile()));
        const auto texts = messageTexts();
        ASSERT_EQ(texts.size(), 2u);
        for (const std::string& text : texts) {
            EXPECT_TRUE(text.starts_with("保存账号失败！\r\n")) << text;
            EXPECT_NE(text.find("密钥文件不见了"), std::string::npos) << text;
            EXPECT_NE(text.find(keyFile().string()), std::string::npos) << text;
        }
        EXPECT_EQ(readBytes(file()), protectedRecords()[0] + protectedRecords()[1]);
    } else {
        EXPECT_TRUE(window->messages().empty());
    }

    // The right key back: every account it protected opens again.
    writeBytes(keyFile(), rightKey);
    std::vector<Triple> expected{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}};
    if (!keyMissing)
        expected.push_back({"n", "", "", "locked"}); // written under the other key meanwhile
    EXPECT_EQ(load(), expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, LockedAccountsByFault,
                         ::testing::Values(KeyFaultCase{"key_missing", KeyFault::missing},
                                           KeyFaultCase{"another_key", KeyFault::another},
                                           KeyFaultCase{"one_bit_flipped", KeyFault::oneBitFlipped}),
                         CaseName());

TEST_F(LockedAccounts, LoggingALockedAccountInAgainReplacesItsRecord)
{
    bytesBefore = storeAccounts();
    breakKey(KeyFault::another);
    load();
    ASSERT_TRUE(updateAccount(*context, "a", "pa2", "BDUSS=ta2"));
    EXPECT_EQ(
        load(),
        (std::vector<Triple>{{"c", "pc", "BDUSS=tc"}, {"a", "pa2", "BDUSS=ta2"}, {"b", "", "", "locked"}}));
    EXPECT_NE(readBytes(file()).find(protectedRecords()[1]), std::string::npos);
}

TEST_F(LockedAccounts, WithTheKeyMissingTheOnlyLockedAccountCanBeLoggedInAgain)
{
    // Nothing else needs the missing key once its one record is replaced.
    writeBytes(file(), "");
    ASSERT_TRUE(appendAccount(*context, "a", "pa", "BDUSS=ta"));
    fs::remove(keyFile());
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "", "", "locked"}}));
    ASSERT_TRUE(updateAccount(*context, "a", "pa2", "BDUSS=ta2"));
    EXPECT_TRUE(fs::exists(keyFile()));
    EXPECT_EQ(load(), (std::vector<Triple>{{"a", "pa2", "BDUSS=ta2"}}));
    EXPECT_TRUE(window->messages().empty());
}

struct UnusableKeyCase {
    const char* name;
    std::string contents; // empty name: a directory
    bool directory;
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
    EXPECT_FALSE(appendAccount(*context, "n", "pn", "BDUSS=tn"));
    EXPECT_FALSE(updateAccount(*context, "c", "pc2", "BDUSS=tc2"));
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"保存账号失败！", "保存账号失败！"}));
    EXPECT_EQ(readBytes(file()), "c|pc|BDUSS=tc-!!-");
    if (GetParam().directory)
        EXPECT_TRUE(fs::is_directory(keyFile()));
    else
        EXPECT_EQ(readBytes(keyFile()), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(Keys, UnusableKey,
                         ::testing::Values(UnusableKeyCase{"empty", "", false},
                                           UnusableKeyCase{"wrong_size", std::string(31, 'k'), false},
                                           UnusableKeyCase{"directory", "", true}),
                         CaseName());

} // namespace
} // namespace dovrane::test
