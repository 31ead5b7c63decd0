// The account key in the desktop keyring, run as the real program: GNOME
// Keyring on a private session bus of the test's own, secret-tool looking
// into it independently, and the fake forum service.

#include "cli_fixture.h"

#include "store/key_store.h"
#include "store/private_keyring.h"
#include "store/secret_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Runs the real dovrane program against a fake forum service and checks where the account key ends
// up: in a private desktop keyring or in a key file. A test usually builds a PrivateKeyring, hands
// its client environment to runWith, stores alice and bob through addAccounts, then judges the
// outcome by exit status, messages, the data files, the keyring's items and the forums the service
// saw signed. The keyring has to exist before accounts are added, since the first login is what
// creates the key. Snapshots of the data files are taken just before the runs that must leave them
// alone.
const char* const twoAccounts = R"({
  "accounts": [
    {"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
    {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}
  ]
})";

// Names a parameterised case after its name field.
struct CaseName {
    // Works for each parameter type here that has a name field. GoogleTest accepts only letters,
    // digits and underscores in the result, and each name must be unique in its suite, which is
    // why the cases are named like no_session_bus.
    template <typename Info> std::string operator()(const Info& info) const { return info.param.name; }
};

// Overlapping matches count too, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". With "\n" as the part it counts lines, which is how tests check that a
// run said exactly one thing.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each test starts with a fresh service that knows both accounts but with no account stored in
// dovrane. The account key is not made until a test adds one.
class KeyringCli : public CliTest {
protected:
    void SetUp() override { startService(twoAccounts); }

    // Entries in extra win over the fixture's environment, so an empty extra means the plain
    // fixture environment, which tests use as the case without a session bus. The arguments are
    // taken by value because the data directory is appended to them; an empty data means the
    // fixture's own directory.
    DovraneProcess::Result runWith(const Env& extra, std::vector<std::string> args,
                                   const std::string& input = {}, const std::string& data = {}) const
    {
        Env environment = env();
        for (const auto& [name, value] : extra)
            environment[name] = value;
        args.push_back("--data-dir");
        args.push_back(data.empty() ? dataDir() : data);
        return runDovrane(args, environment, input);
    }

    // Feeds each token on standard input, as the service knows it: alice gets tokenAlice, bob gets
    // tokenBob. The function returns void because ASSERT_EQ needs that, and a failed assertion
    // leaves only this helper, not the calling test.
    void addAccounts(const Env& extra) const
    {
        for (const char* user : {"alice", "bob"}) {
            const auto added = runWith(extra, {"accounts", "add", user},
                                       std::string("token") + (user[0] == 'a' ? "Alice" : "Bob") + "\n");
            ASSERT_EQ(added.status, 0) << added.err;
        }
    }

    // `accounts list`: each account's state after its name. Its status
    // follows the states: 2 when both are locked, 1 when one is, else 0.
    std::string listed(const Env& extra, const std::string& data = {}) const;
};

// The complete expected table, header included, so comparing against it also proves that there are
// no further rows. The names are padded to one column: alice with two spaces, bob with four.
std::string bothAre(const char* state)
{
    return std::string("账号   登录状态\nalice  ") + state + "\nbob    " + state + "\n";
}

std::string KeyringCli::listed(const Env& extra, const std::string& data) const
{
    const auto list = runWith(extra, {"accounts", "list"}, {}, data);
    // The expected status is derived from the printed table. If the output is exactly both
    // accounts locked it is 2, if the locked word appears anywhere else it is 1, and without it 0.
    // So every call to listed also checks that the status agrees with the text, whatever state the
    // caller expects.
    const int expected = list.out == bothAre("已锁定") ? 2 : list.out.find("已锁定") != std::string::npos ? 1 : 0;
    EXPECT_EQ(list.status, expected) << list.out << list.err;
    return list.out;
}

TEST_F(KeyringCli, ALoginKeepsTheKeyInTheKeyringAndTheNextRunsOpenTheSecrets)
{
    PrivateKeyring keyring(dir / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    addAccounts(keyring.clientEnv());
    // Looks at the directory that would hold the key file, not just the file, so even an empty
    // directory left behind fails the test.
    EXPECT_FALSE(fs::exists(fs::path(keyFile()).parent_path())) << "nothing of the key on disk";

    const std::string item = keyring.describeAccountKey();
    EXPECT_THAT(item, HasSubstr("label = Dovrane 账号密钥"));
    EXPECT_THAT(item, HasSubstr("attribute.application = dovrane"));
    EXPECT_THAT(item, HasSubstr("attribute.kind = account-key"));
    // Parses the stored text with the program's own reader, so the item must hold a well-formed
    // key and not merely some text.
    EXPECT_TRUE(keyFromText(keyring.accountKeyText()));

    EXPECT_EQ(listed(keyring.clientEnv()), bothAre("有效"));
    const auto signRun = runWith(keyring.clientEnv(), {"sign"});
    EXPECT_EQ(signRun.status, 0) << signRun.err;
    // A run that finds its key in the keyring has nothing to say about it, so the word for key
    // must not turn up on standard error.
    EXPECT_THAT(signRun.err, Not(HasSubstr("密钥")));
    EXPECT_EQ(service->signedForums().size(), 2u);

    // Without the keyring the key is nowhere: the accounts stay locked, and
    // nothing is made in its place.
    EXPECT_EQ(listed({}), bothAre("已锁定"));
    // Listing without the keyring must not create a replacement key: a new key could not open the
    // records already sealed under the old one.
    EXPECT_FALSE(fs::exists(keyFile()));
}

// Three ways to have no usable keyring: no session bus at all, a bus without a Secret Service on
// it, and a service that is there but paused, so that calls to it get no reply.
enum class NoKeyring { noBus, noService, serviceSilent };

struct FallbackCase {
    const char* name;
    NoKeyring kind;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct. The other case structs have the same helper.
void PrintTo(const FallbackCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class KeyringFallback : public KeyringCli, public ::testing::WithParamInterface<FallbackCase> { };

// With no stored accounts yet, a missing keyring is not an error: the login succeeds, the key goes
// into a file, and every run that stores an account names that file and the reason in one line.
TEST_P(KeyringFallback, KeepsTheKeyInTheFileAndSaysSoOnceARun)
{
    // Stays empty in the no-bus case, so it may be dereferenced only where the kind says a bus was
    // started. The environment then stays empty as well.
    std::optional<PrivateKeyring> keyring;
    Env extra;
    if (GetParam().kind != NoKeyring::noBus) {
        keyring.emplace(dir / "keyring",
                        GetParam().kind == NoKeyring::noService ? PrivateKeyring::Service::none
                                                                : PrivateKeyring::Service::gnomeKeyring);
        ASSERT_EQ(keyring->problem(), "");
        extra = keyring->clientEnv();
        // Paused only after the keyring has come up and its environment was read, so the program
        // meets a service that is present on the bus but mute.
        if (GetParam().kind == NoKeyring::serviceSilent)
            keyring->pause();
    }

    const auto started = std::chrono::steady_clock::now();
    const auto added = runWith(extra, {"accounts", "add", "alice"}, "tokenAlice\n");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(added.status, 0) << added.err;
    // Matters for the silent service, where a call without a time limit would hang the run. The
    // bound covers the whole process, from start to exit.
    EXPECT_LT(took, std::chrono::seconds(8)) << "a keyring that does not answer is given up on";
    const std::string notice = "账号密钥保存在文件 " + keyFile() + " 中（没有可用的桌面密钥环：";
    EXPECT_EQ(occurrences(added.err, notice), 1) << added.err;
    EXPECT_THAT(added.err, HasSubstr(GetParam().reason));
    // Together with the count of the notice above, a single line break proves that the notice is
    // the only thing on standard error.
    EXPECT_EQ(occurrences(added.err, "\n"), 1) << "one line: " << added.err;

    struct stat info { };
    ASSERT_EQ(::stat(keyFile().c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in the same field, leaving the permissions:
    // read and write for the owner, nothing for group or others. The file holds the 32 raw key
    // bytes, not the text form that key export prints.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    // The next runs open the secrets from the file, and say so once each.
    const auto second = runWith(extra, {"accounts", "add", "bob"}, "tokenBob\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(occurrences(second.err, notice), 1) << second.err;
    const auto signRun = runWith(extra, {"sign"});
    EXPECT_EQ(signRun.status, 0) << signRun.err;
    EXPECT_EQ(service->signedForums().size(), 2u);
    if (GetParam().kind == NoKeyring::serviceSilent) {
        // Woken up, the keyring holds nothing: the runs gave up on it and never stored.
        keyring->resume();
        // Asked only after the resume, since a paused service could not answer. Locked and
        // unlocked items are added up so that a key stored in either state would show.
        const PrivateKeyring::Items items = keyring->accountKeyItems();
        EXPECT_EQ(items.unlocked + items.locked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyringFallback,
                         ::testing::Values(FallbackCase{"no_session_bus", NoKeyring::noBus, "没有会话总线"},
                                           FallbackCase{"no_secret_service", NoKeyring::noService,
                                                        "会话总线上没有 Secret Service"},
                                           FallbackCase{"service_does_not_answer", NoKeyring::serviceSilent,
                                                        "Secret Service 没有应答"}),
                         CaseName());

TEST_F(KeyringCli, ALockedKeyringLeavesTheAccountsLockedAndEveryFileAsItWas)
{
    PrivateKeyring keyring(dir / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    addAccounts(keyring.clientEnv());
    // A first run makes the settings files a run reads.
    ASSERT_EQ(runWith(keyring.clientEnv(), {"sign"}).status, 0);
    // Forgets the sign run that was needed to create the settings files. Without this the later
    // check that no forum was signed would see that run's two forums.
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(keyring.lock());
    // Taken after the sign run and the lock, so any difference found at the end comes from the
    // runs below.
    const auto filesBefore = dataFiles();

    const auto list = runWith(keyring.clientEnv(), {"accounts", "list"});
    EXPECT_EQ(list.out, bothAre("已锁定"));
    EXPECT_EQ(occurrences(list.err, "桌面密钥环已锁定"), 1) << list.err;

    // Adding alice again would need the key to seal her token. The run has to refuse with status 2
    // instead of making a second key, in a file or elsewhere, beside the locked one.
    const auto added = runWith(keyring.clientEnv(), {"accounts", "add", "alice"}, "tokenAlice\n");
    EXPECT_EQ(added.status, 2);
    EXPECT_THAT(added.err, HasSubstr("保存账号失败！\n桌面密钥环已锁定，在这里无法解锁：已保存的账号没有丢失"));
    EXPECT_THAT(list.err, HasSubstr("alice、bob已锁定！保护其密码和BDUSS的密钥在桌面密钥环中，而密钥环已锁定"));
    const auto signRun = runWith(keyring.clientEnv(), {"sign"});
    EXPECT_EQ(signRun.status, 2) << signRun.err;
    EXPECT_THAT(signRun.err, HasSubstr("bob已锁定！保护其密码和BDUSS的密钥在桌面密钥环中"));
    EXPECT_THAT(signRun.err, Not(HasSubstr("密钥文件丢失")));
    EXPECT_TRUE(service->signedForums().empty());

    EXPECT_EQ(dataFiles(), filesBefore);
    EXPECT_FALSE(fs::exists(fs::path(keyFile()).parent_path())) << "no key made in a file";
    // Read while the keyring is still locked: the single key must be counted as locked, and a new
    // unlocked item would mean that a run had stored another.
    const PrivateKeyring::Items items = keyring.accountKeyItems();
    EXPECT_EQ(items.unlocked, 0);
    EXPECT_EQ(items.locked, 1) << "the one key, kept";
}

struct CarryCase {
    const char* name;
    bool keyringThere; // on the other machine
};

void PrintTo(const CarryCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class CarryingAccounts : public KeyringCli, public ::testing::WithParamInterface<CarryCase> { };

// Follows the key from one machine to another: export prints it as one line of text, and import
// reads the same text on standard input and puts it in the keyring there, or in a key file when
// there is none.
TEST_P(CarryingAccounts, ExportHereAndImportThereOpenTheAccounts)
{
    PrivateKeyring here(dir / "keyring-here");
    ASSERT_EQ(here.problem(), "");
    addAccounts(here.clientEnv());
    const auto exported = runWith(here.clientEnv(), {"key", "export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    EXPECT_EQ(exported.out, here.accountKeyText() + "\n");

    // The other machine: another home, the data directory copied over.
    const fs::path there = dir / "there";
    const std::string thereData = (there / "data").string();
    fs::create_directories(there);
    fs::copy(dataDir(), thereData, fs::copy_options::recursive);
    std::optional<PrivateKeyring> keyring;
    // Replaces the home and XDG directories of the fixture, so the second machine cannot find a
    // key file or settings of the first. The first keyring's bus is not passed on either.
    Env extra{{"HOME", there.string()},
              {"XDG_CONFIG_HOME", (there / "config").string()},
              {"XDG_DATA_HOME", (there / "xdg").string()}};
    if (GetParam().keyringThere) {
        keyring.emplace(dir / "keyring-there");
        ASSERT_EQ(keyring->problem(), "");
        // Only the bus address is taken from the second keyring, which leaves the directories set
        // above in force.
        extra["DBUS_SESSION_BUS_ADDRESS"] = keyring->busAddress();
    }
    // Shows that the copied data alone is not enough. Without this check, the accounts opening
    // after the import would not prove that the import did it.
    EXPECT_EQ(listed(extra, thereData), bothAre("已锁定"));

    const auto imported = runWith(extra, {"key", "import"}, exported.out, thereData);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.out, HasSubstr("数据目录中 2 个已保存的账号可以打开了"));
    EXPECT_EQ(listed(extra, thereData), bothAre("有效"));

    const fs::path thereKeyFile = there / "config" / "dovrane" / "secret.key";
    const auto key = keyFromText(exported.out);
    ASSERT_TRUE(key);
    if (GetParam().keyringThere) {
        EXPECT_EQ(keyring->accountKeyText() + "\n", exported.out);
        EXPECT_FALSE(fs::exists(thereKeyFile));
    } else {
        // The export is text while the key file holds raw bytes, so the exported text is decoded
        // before the two are compared.
        EXPECT_EQ(readFileBytes(thereKeyFile.string()),
                  std::string(reinterpret_cast<const char*>(key->data()), key->size()));
        EXPECT_THAT(imported.err, HasSubstr("账号密钥保存在文件 " + thereKeyFile.string()));
    }
    // The key may appear on the standard output of the export and nowhere else. Searching for its
    // first 20 characters also catches a message that shows the key only in part.
    for (const auto& output : {exported.err, imported.out, imported.err})
        EXPECT_THAT(output, Not(HasSubstr(exported.out.substr(0, 20))));
}

INSTANTIATE_TEST_SUITE_P(Machines, CarryingAccounts,
                         ::testing::Values(CarryCase{"keyring_there", true},
                                           CarryCase{"no_keyring_there", false}),
                         CaseName());

TEST_F(KeyringCli, ExportWritesTheKeyToATerminalOnlyWhenAsked)
{
    PrivateKeyring keyring(dir / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    addAccounts(keyring.clientEnv());
    const std::string key = keyring.accountKeyText();
    // Built by hand because runTool starts script, not dovrane, so runWith cannot supply the
    // environment or the data directory; the latter goes into the command text.
    Env environment = env();
    environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.busAddress();
    // The -e option makes script return the exit status of the command, which the checks rely on.
    // The terminal carries both standard output and standard error of the program, so the refusal
    // is looked for in out.
    const auto onTerminal = [&](const std::string& extra) {
        // script gives the program a terminal for its standard output.
        return runTool({"script", "-qec",
                        std::string(DOVRANE_PROGRAM) + " key export " + extra + " --data-dir " + dataDir(),
                        "/dev/null"},
                       environment);
    };
    const ToolRun refused = onTerminal("");
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("账号密钥不写到终端上"));
    EXPECT_THAT(refused.out, Not(HasSubstr(key)));
    const ToolRun forced = onTerminal("--force");
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_THAT(forced.out, HasSubstr(key));
}

// Two refusals with different statuses: text that is no key gives 2, and a well-formed key that
// opens none of the stored accounts gives 1. Neither may change the key in use or any data file.
TEST_F(KeyringCli, ImportRefusesWhatIsNoKeyAndAKeyThatOpensNoStoredAccount)
{
    PrivateKeyring keyring(dir / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    addAccounts(keyring.clientEnv());
    const std::string key = keyring.accountKeyText();
    const auto filesBefore = dataFiles();

    const auto notAKey = runWith(keyring.clientEnv(), {"key", "import"}, "this is no key\n");
    EXPECT_EQ(notAKey.status, 2);
    EXPECT_THAT(notAKey.err, HasSubstr("标准输入不是 Dovrane 的账号密钥"));

    // A well-formed key, its first byte 1 and the rest 0, that sealed none of the accounts. It
    // gets past the parsing, so the refusal must come from trying it on the stored records.
    SecretKeyBytes stranger{};
    stranger[0] = 1;
    const auto wrong = runWith(keyring.clientEnv(), {"key", "import"}, keyText(stranger) + "\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_THAT(wrong.err, HasSubstr("这个密钥打不开数据目录中任何一个已保存的账号（共 2 个）"));

    EXPECT_EQ(keyring.accountKeyText(), key) << "the key in use stays";
    EXPECT_EQ(dataFiles(), filesBefore);
    EXPECT_EQ(listed(keyring.clientEnv()), bothAre("有效"));
}

// One choice of key store and all it should lead to: the exit status, whether a key file appears,
// how many keys the keyring holds and what is said. The number of keyring items is checked only
// when a keyring runs.
struct ForcedCase {
    const char* name;
    Env settings; // with the keyring's bus unless noBus
    std::vector<std::string> option;
    bool keyringRuns;
    int status;
    bool keyFileMade;
    int keyringItems;
    const char* said; // on standard error; empty: nothing at all
};

void PrintTo(const ForcedCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class ForcedKeyStore : public KeyringCli, public ::testing::WithParamInterface<ForcedCase> { };

TEST_P(ForcedKeyStore, PutsTheKeyWhereItIsTold)
{
    const ForcedCase& c = GetParam();
    std::optional<PrivateKeyring> keyring;
    Env extra = c.settings;
    if (c.keyringRuns) {
        keyring.emplace(dir / "keyring");
        ASSERT_EQ(keyring->problem(), "");
        // Adds the bus to the settings of the case instead of replacing them, so DOVRANE_KEY_STORE
        // stays set as the case wants it.
        extra["DBUS_SESSION_BUS_ADDRESS"] = keyring->busAddress();
    }
    std::vector<std::string> args{"accounts", "add", "alice"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const auto added = runWith(extra, args, "tokenAlice\n");
    EXPECT_EQ(added.status, c.status) << added.err;
    // Tests the first character, so an empty string means standard error must be empty, not that
    // anything is accepted.
    if (*c.said) {
        EXPECT_THAT(added.err, HasSubstr(c.said));
    } else {
        EXPECT_EQ(added.err, "") << "a place that was chosen needs no word";
    }
    EXPECT_EQ(fs::exists(keyFile()), c.keyFileMade);
    if (keyring) {
        const PrivateKeyring::Items items = keyring->accountKeyItems();
        EXPECT_EQ(items.unlocked, c.keyringItems);
    }
}

// The cases fix the order of precedence: an option beats the variable, and either beats the
// automatic choice. A forced keyring that is missing and a misspelt value both fail with status 2
// and store no key, so neither falls back silently to another place.
INSTANTIATE_TEST_SUITE_P(
    Choices, ForcedKeyStore,
    ::testing::Values(
        ForcedCase{"option_file_beside_a_keyring", {}, {"--key-store=file"}, true, 0, true, 0, ""},
        ForcedCase{
            "variable_file_beside_a_keyring", {{"DOVRANE_KEY_STORE", "file"}}, {}, true, 0, true, 0, ""},
        ForcedCase{"option_keyring_over_the_variable",
                   {{"DOVRANE_KEY_STORE", "file"}},
                   {"--key-store", "keyring"},
                   true,
                   0,
                   false,
                   1,
                   ""},
        ForcedCase{"option_keyring_without_one",
                   {},
                   {"--key-store=keyring"},
                   false,
                   2,
                   false,
                   0,
                   "已指定把账号密钥保存在桌面密钥环中，但没有可用的密钥环（没有会话总线）"},
        ForcedCase{"variable_misspelt",
                   {{"DOVRANE_KEY_STORE", "flie"}},
                   {},
                   true,
                   2,
                   false,
                   0,
                   "DOVRANE_KEY_STORE 的值“flie”无效"}),
    CaseName());

// How many sealed records of an account file each key opens, and how many
// records none of them opens.
struct Opened {
    std::vector<int> byKey;
    int byNone = 0;
};

// Reads the account file directly, so its result does not depend on what accounts list reports. A
// record that two keys open is counted under both of them.
Opened openedRecords(const std::string& accountFile, const std::vector<SecretKeyBytes>& keys)
{
    Opened opened;
    opened.byKey.assign(keys.size(), 0);
    const std::string text = readFileBytes(accountFile);
    // Each record ends with the four characters "-!!-", hence the step of 4; text after the last
    // mark is ignored. In "alice|pw|dpapi:zz-!!-" the bars are at 5 and 8, so the field taken
    // starts at 9 and reads "dpapi:zz".
    for (std::size_t start = 0, end; (end = text.find("-!!-", start)) != std::string::npos; start = end + 4) {
        const std::string record = text.substr(start, end - start);
        const std::size_t first = record.find('|');
        const std::size_t second = record.find('|', first + 1);
        const std::string bduss = record.substr(second + 1);
        // A field without this prefix is not sealed and is counted nowhere. That is why callers
        // check the sum as well as byNone: a file with no sealed record would also give a byNone
        // of 0.
        if (!bduss.starts_with("dpapi:"))
            continue;
        bool any = false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (SecretFieldCodec(keys[k]).reveal(bduss)) {
                ++opened.byKey[k];
                any = true;
            }
        }
        opened.byNone += any ? 0 : 1;
    }
    return opened;
}

// A text that does not parse fails the test but is left out of the result, so the remaining keys
// can still be tried.
std::vector<SecretKeyBytes> keysOf(const std::vector<std::string>& texts)
{
    std::vector<SecretKeyBytes> keys;
    for (const std::string& text : texts) {
        const auto key = keyFromText(text);
        EXPECT_TRUE(key) << "an item that holds no key";
        if (key)
            keys.push_back(*key);
    }
    return keys;
}

int sum(const std::vector<int>& counts)
{
    int total = 0;
    for (const int count : counts)
        total += count;
    return total;
}

// Brings three keys into one keyring by three routes: a login, an import and a move from a key
// file. After each step the directories filled so far must still open, so a new key has to be
// added beside the old ones and never put in their place.
TEST_F(KeyringCli, TwoDataDirectoriesAndTheirKeysNeverLockEachOther)
{
    PrivateKeyring keyring(dir / "keyring");
    ASSERT_EQ(keyring.problem(), "");
    const Env desktop = keyring.clientEnv();
    const std::string first = dataDir();
    const std::string second = (dir / "second").string();
    const std::string third = (dir / "third").string();
    const auto accountFileOf = [](const std::string& data) { return data + "/Sign_User.dat"; };

    // The first directory's accounts, sealed under the keyring's key.
    addAccounts(desktop);
    // The second's, from another machine: sealed under that machine's key file.
    const Env elsewhere{{"XDG_CONFIG_HOME", (dir / "elsewhere").string()}};
    for (const char* user : {"alice", "bob"}) {
        const auto added = runWith(elsewhere, {"accounts", "add", user},
                                   std::string("token") + (user[0] == 'a' ? "Alice" : "Bob") + "\n", second);
        ASSERT_EQ(added.status, 0) << added.err;
    }
    const auto carried = runWith(elsewhere, {"key", "export"}, {}, second);
    ASSERT_EQ(carried.status, 0) << carried.err;
    EXPECT_EQ(occurrences(carried.out, "\n"), 1) << "one key opens all of them";
    EXPECT_EQ(listed(desktop, second), bothAre("已锁定"));

    // Imported for the second directory: the first one's key stays, and both open.
    const auto imported = runWith(desktop, {"key", "import"}, carried.out, second);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.out, HasSubstr("原有的密钥都保留着"));
    EXPECT_EQ(keyring.accountKeyTexts().size(), 2u);
    EXPECT_EQ(listed(desktop, first), bothAre("有效"));
    EXPECT_EQ(listed(desktop, second), bothAre("有效"));

    // A run without the session bus leaves a third directory's accounts under
    // a key file; the next run with the keyring moves that key in.
    for (const char* user : {"alice", "bob"}) {
        // The empty environment has no bus, and this directory holds no accounts yet, so alice's
        // login makes a key file and bob's uses the same key.
        const auto added = runWith({}, {"accounts", "add", user},
                                   std::string("token") + (user[0] == 'a' ? "Alice" : "Bob") + "\n", third);
        ASSERT_EQ(added.status, 0) << added.err;
    }
    ASSERT_TRUE(fs::exists(keyFile()));
    // Has to be read before the listing below, because that run moves the key into the keyring and
    // removes the file.
    const std::string fileKey = readFileBytes(keyFile());
    EXPECT_EQ(listed(desktop, third), bothAre("有效"));
    EXPECT_FALSE(fs::exists(keyFile())) << "moved into the keyring";
    const std::vector<SecretKeyBytes> keys = keysOf(keyring.accountKeyTexts());
    ASSERT_EQ(keys.size(), 3u) << "every key kept, none replaced";
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const SecretKeyBytes& key) {
        return std::string(reinterpret_cast<const char*>(key.data()), key.size()) == fileKey;
    }));

    // Every account of every directory opens, and every sealed record has a
    // key in the keyring.
    for (const std::string& data : {first, second, third}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(listed(desktop, data), bothAre("有效"));
        const Opened opened = openedRecords(accountFileOf(data), keys);
        EXPECT_EQ(opened.byNone, 0);
        // Two records per directory and a sum of 2 mean that exactly one key opens each record,
        // given that none is left unopened.
        EXPECT_EQ(sum(opened.byKey), 2);
    }

    // The first directory, exported and carried to a machine without a
    // keyring, opens there with what the export holds.
    const auto exported = runWith(desktop, {"key", "export"}, {}, first);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const fs::path there = dir / "there";
    fs::create_directories(there);
    fs::copy(first, there / "data", fs::copy_options::recursive);
    const Env thereEnv{{"XDG_CONFIG_HOME", (there / "config").string()}};
    EXPECT_EQ(listed(thereEnv, (there / "data").string()), bothAre("已锁定"));
    // This machine has no bus, so the imported key goes into a file under its own configuration
    // directory, and the keyring on the desktop is not touched.
    const auto importedThere = runWith(thereEnv, {"key", "import"}, exported.out, (there / "data").string());
    EXPECT_EQ(importedThere.status, 0) << importedThere.err;
    EXPECT_EQ(listed(thereEnv, (there / "data").string()), bothAre("有效"));
    EXPECT_EQ(keyring.accountKeyTexts().size(), 3u) << "nothing removed by the export";
}

enum class Unreachable { noBus, daemonGone };

struct UnreachableCase {
    const char* name;
    Unreachable kind;
};

void PrintTo(const UnreachableCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnreachableKeyring : public KeyringCli, public ::testing::WithParamInterface<UnreachableCase> { };

// Unlike the fallback cases, accounts already sealed under a keyring key exist here. Falling back
// to a key file would split the accounts between two keys, so the runs must report the keyring as
// unreachable and change nothing.
TEST_P(UnreachableKeyring, IsSaidToBeUnreachableNothingIsLostAndNothingIsMadeOrStarted)
{
    PrivateKeyring keyring(dir / "keyring", PrivateKeyring::Service::gnomeKeyring, true);
    ASSERT_EQ(keyring.problem(), "");
    addAccounts(keyring.clientEnv());
    ASSERT_EQ(runWith(keyring.clientEnv(), {"sign"}).status, 0);
    ASSERT_TRUE(service->reset());
    Env extra;
    // In this case the bus still answers but the keyring on it is gone. In the other case the
    // keyring keeps running and the program simply gets no bus address.
    if (GetParam().kind == Unreachable::daemonGone) {
        keyring.stopDaemon();
        extra = keyring.clientEnv();
    }
    const auto filesBefore = dataFiles();
    // The keyring's own start, waited for by name, may have asked for one.
    const std::string activatedBefore = keyring.activationLog();

    const auto list = runWith(extra, {"accounts", "list"});
    EXPECT_EQ(list.out, bothAre("已锁定"));
    EXPECT_THAT(list.err, HasSubstr("alice、bob已锁定！无法连接桌面密钥环"));
    EXPECT_THAT(list.err, HasSubstr("账号没有丢失"));
    EXPECT_THAT(list.err, HasSubstr("请在桌面会话中运行 Dovrane"));
    const auto added = runWith(extra, {"accounts", "add", "alice"}, "tokenAlice\n");
    EXPECT_EQ(added.status, 2);
    EXPECT_THAT(added.err, HasSubstr("保存账号失败！\n无法连接桌面密钥环"));
    const auto signRun = runWith(extra, {"sign"});
    EXPECT_EQ(signRun.status, 2) << signRun.err;
    EXPECT_THAT(signRun.err, HasSubstr("bob已锁定！无法连接桌面密钥环"));
    EXPECT_TRUE(service->signedForums().empty());
    // No run may claim that the key file is lost, that the key is kept in a file, or mention
    // deleting anything, since the key still exists and the accounts can be opened again.
    for (const auto* result : {&list, &added, &signRun}) {
        EXPECT_THAT(result->err, Not(HasSubstr("密钥文件丢失")));
        EXPECT_THAT(result->err, Not(HasSubstr("密钥存于文件中")));
        EXPECT_THAT(result->err, Not(HasSubstr("删除")));
    }

    EXPECT_EQ(dataFiles(), filesBefore);
    EXPECT_FALSE(fs::exists(fs::path(keyFile()).parent_path())) << "no key made in a file";
    // A call to an absent service can make the session bus start it. An unchanged activation log
    // shows that none of the three runs caused that.
    EXPECT_EQ(keyring.activationLog(), activatedBefore) << "no keyring started";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreachableKeyring,
                         ::testing::Values(UnreachableCase{"no_session_bus", Unreachable::noBus},
                                           UnreachableCase{"keyring_daemon_gone", Unreachable::daemonGone}),
                         CaseName());

} // namespace
} // namespace dovrane::test
