// The account key where the program keeps it: the text it travels as, the
// choice of place, and the desktop keyring itself (GNOME Keyring on a
// private session bus; secret-tool looks into it independently).

#include "store/account_store_fixture.h"
#include "store/key_store.h"
#include "store/private_keyring.h"
#include "store/secret_box.h"
#include "text/base64.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <utility>

namespace dovrane::test {
namespace {

SecretKeyBytes randomKey()
{
    SecretKeyBytes key;
    EXPECT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
    return key;
}

std::string bytesOf(const SecretKeyBytes& key)
{
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

struct KeyTextCase {
    const char* name;
    std::string (*text)(const SecretKeyBytes&);
    bool isKey;
};

void PrintTo(const KeyTextCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class KeyText : public ::testing::TestWithParam<KeyTextCase> { };

TEST_P(KeyText, ReadsTheExportLineAndAKeyFileAndNothingElse)
{
    const SecretKeyBytes key = randomKey();
    const std::optional<SecretKeyBytes> read = keyFromText(GetParam().text(key));
    ASSERT_EQ(read.has_value(), GetParam().isKey);
    if (read) {
        EXPECT_EQ(bytesOf(*read), bytesOf(key));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyText,
    ::testing::Values(
        KeyTextCase{"export_line", [](const SecretKeyBytes& k) { return keyText(k) + "\n"; }, true},
        KeyTextCase{"line_with_blanks", [](const SecretKeyBytes& k) { return " \t" + keyText(k) + "\r\n\n"; },
                    true},
        KeyTextCase{"key_file_bytes", [](const SecretKeyBytes& k) { return bytesOf(k); }, true},
        KeyTextCase{"line_one_byte_short",
                    [](const SecretKeyBytes& k) { return base64Encode(bytesOf(k).substr(1)) + "\n"; }, false},
        KeyTextCase{"line_one_byte_long",
                    [](const SecretKeyBytes& k) { return base64Encode(bytesOf(k) + "x") + "\n"; }, false},
        KeyTextCase{"key_file_one_byte_short", [](const SecretKeyBytes& k) { return bytesOf(k).substr(1); },
                    false},
        KeyTextCase{"line_cut_short", [](const SecretKeyBytes& k) { return keyText(k).substr(0, 40); },
                    false},
        KeyTextCase{"empty", [](const SecretKeyBytes&) { return std::string(); }, false},
        KeyTextCase{"two_lines",
                    [](const SecretKeyBytes& k) { return keyText(k) + "\n" + keyText(k) + "\n"; }, false}),
    CaseName());

struct ChoiceCase {
    const char* name;
    std::optional<std::string> option;
    const char* environment;
    std::optional<KeyStoreChoice> choice; // nothing: refused
};

void PrintTo(const ChoiceCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class KeyStoreChoosing : public AccountStore, public ::testing::WithParamInterface<ChoiceCase> { };

TEST_P(KeyStoreChoosing, TakesTheOptionThenTheVariableAndRefusesWhatNamesNoPlace)
{
    const KeyStoreSetting setting = chooseKeyStore(GetParam().option, GetParam().environment);
    ASSERT_TRUE(setting.store);
    if (GetParam().choice) {
        EXPECT_EQ(setting.error, "");
        EXPECT_EQ(setting.store->choice(), *GetParam().choice);
        return;
    }
    EXPECT_NE(setting.error.find("只能是 file"), std::string::npos) << setting.error;
    // A store that names no place finds no key, makes none, and a save says why.
    context->keyStore = setting.store;
    EXPECT_EQ(setting.store->find(context->secretKeyFile).status, KeyStatus::badChoice);
    EXPECT_FALSE(append("a", "pa", "BDUSS=ta"));
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"保存账号失败！\r\n" + setting.error}));
    EXPECT_FALSE(fs::exists(context->secretKeyFile));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, KeyStoreChoosing,
    ::testing::Values(ChoiceCase{"nothing_given", std::nullopt, nullptr, KeyStoreChoice::automatic},
                      ChoiceCase{"variable_empty", std::nullopt, "", KeyStoreChoice::automatic},
                      ChoiceCase{"variable_file", std::nullopt, "file", KeyStoreChoice::file},
                      ChoiceCase{"variable_keyring", std::nullopt, "keyring", KeyStoreChoice::keyring},
                      ChoiceCase{"option_wins", std::string("file"), "keyring", KeyStoreChoice::file},
                      ChoiceCase{"option_keyring", std::string("keyring"), "nonsense",
                                 KeyStoreChoice::keyring},
                      ChoiceCase{"variable_misspelt", std::nullopt, "flie", std::nullopt},
                      ChoiceCase{"option_empty", std::string(), nullptr, std::nullopt},
                      ChoiceCase{"option_upper_case", std::string("KEYRING"), nullptr, std::nullopt}),
    CaseName());

// One keyring for the whole test program: libsecret talks to the process's
// shared session bus connection, which stays on the bus it first found.
// Each test starts from an unlocked keyring without an account key.
PrivateKeyring& sharedKeyring()
{
    struct Shared {
        TempDir home;
        PrivateKeyring keyring{home / "keyring"};
    };
    static Shared shared;
    if (shared.keyring.problem().empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", shared.keyring.busAddress().c_str(), 1);
    return shared.keyring;
}

// The account store with the key kept by a real keyring of the test's own.
class KeyringStore : public AccountStore {
protected:
    void SetUp() override
    {
        ASSERT_EQ(keyring.problem(), "");
        ASSERT_TRUE(keyring.reset());
        store = std::make_shared<KeyStore>(KeyStoreChoice::automatic, limits);
        context->keyStore = store;
    }

    std::optional<SecretKeyBytes> keyInKeyring() const { return keyFromText(keyring.accountKeyText()); }

    // Whether one of the keyring's account key items holds the key (its bytes).
    bool holdsKey(const std::string& bytes) const
    {
        for (const std::string& text : keyring.accountKeyTexts()) {
            const auto key = keyFromText(text);
            if (key && bytesOf(*key) == bytes)
                return true;
        }
        return false;
    }

    // A program start of its own: a new key store, as the next run has.
    std::vector<Triple> loadAfterRestart()
    {
        context->keyStore = std::make_shared<KeyStore>(KeyStoreChoice::automatic, limits);
        return load();
    }

    fs::path keyFile() const { return context->secretKeyFile; }

    PrivateKeyring& keyring = sharedKeyring();
    keyring::Limits limits = [] {
        keyring::Limits shortLimits;
        shortLimits.answer = std::chrono::milliseconds(2000);
        shortLimits.unlockPrompt = std::chrono::milliseconds(2000);
        return shortLimits;
    }();
    std::shared_ptr<KeyStore> store;
};

TEST_F(KeyringStore, ALoginKeepsTheKeyInTheKeyringAndNoneOnDisk)
{
    ASSERT_TRUE(append("a", "pa", "BDUSS=ta"));
    EXPECT_FALSE(fs::exists(keyFile()));
    EXPECT_FALSE(fs::exists(keyFile().parent_path())) << "nothing of the key on disk";
    const auto key = keyInKeyring();
    ASSERT_TRUE(key) << "secret-tool finds no account key";
    const std::string item = keyring.describeAccountKey();
    EXPECT_NE(item.find(std::string("label = ") + keyring::itemLabelUtf8), std::string::npos) << item;
    EXPECT_NE(item.find("attribute.application = dovrane"), std::string::npos) << item;

    // The key opens what was sealed: here, and at the next start.
    EXPECT_EQ(SecretFieldCodec(*key).reveal(readBytes(file()).substr(2, readBytes(file()).find('|', 2) - 2)),
              "pa");
    ASSERT_TRUE(append("b", "pb", "BDUSS=tb"));
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}}));
    EXPECT_EQ(bytesOf(*keyInKeyring()), bytesOf(*key)) << "one key, made once";
    EXPECT_EQ(keyring.accountKeyItems().unlocked, 1);
    EXPECT_TRUE(statusTexts().empty()) << "with the key in the keyring there is nothing to tell";
    EXPECT_TRUE(messageTexts().empty());
}

enum class MoveFault { none, keyringLocked, readBackDiffers };

struct MoveCase {
    const char* name;
    MoveFault fault;
    const char* notice;
};

void PrintTo(const MoveCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class MovingIn : public KeyringStore, public ::testing::WithParamInterface<MoveCase> { };

TEST_P(MovingIn, TheKeyFileGoesOnlyOnceTheKeyringHoldsItAndNothingIsLost)
{
    // Accounts sealed under a key file, from before the keyring.
    context->keyStore = nullptr;
    ASSERT_TRUE(append("a", "pa", "BDUSS=ta"));
    ASSERT_TRUE(append("b", "pb", "BDUSS=tb"));
    const std::string fileKey = readBytes(keyFile());
    const std::string accountsBefore = readBytes(file());
    context->keyStore = store;

    if (GetParam().fault == MoveFault::keyringLocked) {
        ASSERT_TRUE(keyring.lock());
    }
    const SecretKeyBytes other = randomKey();
    if (GetParam().fault == MoveFault::readBackDiffers) {
        // Between the store and its read-back another program puts another
        // key there, over the one just stored.
        store->setAfterKeyringStore([&, done = false]() mutable {
            if (!std::exchange(done, true)) {
                ASSERT_TRUE(keyring.storeAccountKey(keyText(other)));
            }
        });
    }

    const std::vector<Triple> both{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}};
    EXPECT_EQ(load(), both);
    EXPECT_EQ(readBytes(file()), accountsBefore);
    const auto texts = statusTexts();
    ASSERT_EQ(texts.size(), 1u) << "said once";
    EXPECT_NE(texts[0].find(GetParam().notice), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(keyFile().string()), std::string::npos) << texts[0];

    if (GetParam().fault == MoveFault::none) {
        EXPECT_FALSE(fs::exists(keyFile()));
        ASSERT_TRUE(keyInKeyring());
        EXPECT_EQ(bytesOf(*keyInKeyring()), fileKey);
    } else {
        EXPECT_EQ(readBytes(keyFile()), fileKey) << "the file stays";
        const PrivateKeyring::Items items = keyring.accountKeyItems();
        if (GetParam().fault == MoveFault::readBackDiffers) {
            // What the other program stored stays: no key is ever removed.
            EXPECT_EQ(keyring.accountKeyTexts(), std::vector<std::string>{keyText(other)});
        } else {
            EXPECT_EQ(items.unlocked + items.locked, 0) << "no other key stands in for the file's";
        }
    }

    // Nothing is lost: a new login is sealed under the same key, and every
    // account opens at the next start, wherever the key ended up.
    ASSERT_TRUE(append("c", "pc", "BDUSS=tc"));
    EXPECT_TRUE(messageTexts().empty());
    store->setAfterKeyringStore({});
    const std::vector<Triple> all{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}, {"c", "pc", "BDUSS=tc"}};
    EXPECT_EQ(loadAfterRestart(), all);
    if (GetParam().fault == MoveFault::keyringLocked) {
        EXPECT_EQ(readBytes(keyFile()), fileKey);
    } else {
        // An unlocked keyring that answers right takes the key now, beside
        // any other key it holds.
        EXPECT_FALSE(fs::exists(keyFile()));
        EXPECT_TRUE(holdsKey(fileKey));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovingIn,
    ::testing::Values(MoveCase{"accepted", MoveFault::none, "已移入桌面密钥环"},
                      MoveCase{"keyring_refuses_the_write", MoveFault::keyringLocked, "仍在文件"},
                      MoveCase{"read_back_differs", MoveFault::readBackDiffers, "读回的密钥与存入的不同"}),
    CaseName());

enum class WrongKey { oneBitFlipped, another };

struct WrongKeyCase {
    const char* name;
    WrongKey kind;
};

void PrintTo(const WrongKeyCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class WrongKeyInKeyring : public KeyringStore, public ::testing::WithParamInterface<WrongKeyCase> { };

TEST_P(WrongKeyInKeyring, SealsNothingAndTheRightKeyBackOpensEveryAccount)
{
    ASSERT_TRUE(append("a", "pa", "BDUSS=ta"));
    ASSERT_TRUE(append("b", "pb", "BDUSS=tb"));
    const SecretKeyBytes right = *keyInKeyring();
    SecretKeyBytes wrong = GetParam().kind == WrongKey::another ? randomKey() : right;
    if (GetParam().kind == WrongKey::oneBitFlipped)
        wrong[5] ^= 0x20;
    ASSERT_TRUE(keyring.storeAccountKey(keyText(wrong)));
    const std::string accountsBefore = readBytes(file());

    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "", "", "locked"}, {"b", "", "", "locked"}}));
    EXPECT_FALSE(append("n", "pn", "BDUSS=tn"));
    const auto texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("保存账号失败！\r\n现有的账号密钥（桌面密钥环中的“Dovrane 账号密钥”）"
                                     "打不开任何已保存的账号"))
        << texts[0];
    EXPECT_NE(texts[0].find("dovrane key import"), std::string::npos) << texts[0];
    EXPECT_EQ(readBytes(file()), accountsBefore);
    EXPECT_EQ(bytesOf(*keyInKeyring()), bytesOf(wrong)) << "the key there is neither used nor replaced";
    EXPECT_FALSE(fs::exists(keyFile()));

    ASSERT_TRUE(keyring.storeAccountKey(keyText(right)));
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}}));
    EXPECT_TRUE(append("n", "pn", "BDUSS=tn"));
}

INSTANTIATE_TEST_SUITE_P(Keys, WrongKeyInKeyring,
                         ::testing::Values(WrongKeyCase{"one_bit_flipped", WrongKey::oneBitFlipped},
                                           WrongKeyCase{"another_key", WrongKey::another}),
                         CaseName());

TEST_F(KeyringStore, AKeyFileBesideTheKeyringsKeyIsMovedInAndBothKeysOpenTheirAccounts)
{
    ASSERT_TRUE(append("a", "pa", "BDUSS=ta"));
    const SecretKeyBytes inKeyring = *keyInKeyring();
    fs::create_directories(keyFile().parent_path());

    // Another key in the file, left by a run without the keyring, with an
    // account sealed under it: it goes into the keyring beside the other,
    // and both accounts open.
    const SecretKeyBytes other = randomKey();
    const std::string sealed = *SecretFieldCodec(other).protect("BDUSS=tx");
    writeBytes(file(), readBytes(file()) + "x||" + sealed + "-!!-");
    writeBytes(keyFile(), bytesOf(other));
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"x", "", "BDUSS=tx"}}));
    EXPECT_FALSE(fs::exists(keyFile()));
    EXPECT_TRUE(holdsKey(bytesOf(inKeyring)));
    EXPECT_TRUE(holdsKey(bytesOf(other)));
    EXPECT_EQ(keyring.accountKeyItems().unlocked, 2);
    ASSERT_FALSE(statusTexts().empty());
    EXPECT_NE(statusTexts().front().find("已移入桌面密钥环"), std::string::npos) << statusTexts().front();
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"x", "", "BDUSS=tx"}}));

    // The same key in the file (a move cut short before the removal): it goes.
    writeBytes(keyFile(), bytesOf(inKeyring));
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"x", "", "BDUSS=tx"}}));
    EXPECT_FALSE(fs::exists(keyFile()));
    EXPECT_EQ(keyring.accountKeyItems().unlocked, 2) << "no key twice";
}

TEST_F(KeyringStore, AKeyPutBesideTheKeyringsKeyReplacesNoneAndSealsWhatComesNext)
{
    // Accounts of this directory under the keyring's key; a key put for
    // another directory is added, not swapped in.
    ASSERT_TRUE(appendAccount(*context, "a", "pa", "BDUSS=ta"));
    const SecretKeyBytes first = *keyInKeyring();
    const SecretKeyBytes second = randomKey();
    const FoundKey put = store->put(keyFile(), {second});
    ASSERT_EQ(put.status, KeyStatus::present);
    EXPECT_TRUE(holdsKey(bytesOf(first)));
    EXPECT_TRUE(holdsKey(bytesOf(second)));

    // Both keys are at hand: the old account opens, and every record is
    // sealed anew under the key put last, so the next save needs only it.
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}}));
    ASSERT_TRUE(appendAccount(*context, "b", "pb", "BDUSS=tb"));
    const std::string stored = readBytes(file());
    const std::size_t bduss = stored.find("|dpapi:", stored.find("|dpapi:") + 1) + 1;
    EXPECT_TRUE(SecretFieldCodec(second).reveal(stored.substr(bduss, stored.find("-!!-") - bduss)))
        << "a's record, sealed anew under the current key";
    EXPECT_EQ(loadAfterRestart(), (std::vector<Triple>{{"a", "pa", "BDUSS=ta"}, {"b", "pb", "BDUSS=tb"}}));
}

} // namespace
} // namespace dovrane::test
