// The start-up sequence against the fake service, in a fresh data directory.

#include "commands/startup_sequence.h"

#include "commands/app_test_support.h"
#include "commands/login_flow.h"
#include "commands/settings_commands.h"
#include "store/account_store.h"
#include "store/settings_file.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

const std::string twoAccounts = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2"]},
    {"user": "bob", "password": "pb", "bduss": "tokB", "forums": ["B1"]}]})";


class StartupSequence : public AppFixture {
protected:
    void storeAccounts()
    {
        ASSERT_TRUE(appendAccount(*context, "alice", "pa", "BDUSS=tokA"));
        ASSERT_TRUE(appendAccount(*context, "bob", "pb", "BDUSS=tokB"));
    }
    // As the window starts it: on the command queue, and waited for.
    void run()
    {
        submitStartupSequence(context, work);
        work.commands.waitUntilIdle();
    }
    bool runFinished() const { return messagesCaptioned("任务完成") > 0 && !work.signRuns.busy(); }
};

TEST_F(StartupSequence, FirstStartInAnEmptyDirectoryMakesTheFilesAndSignsNothing)
{
    startService(twoAccounts);
    fs::remove(dir / "Sign_User.dat");
    run();

    EXPECT_TRUE(fs::is_regular_file(dir / "Sign_Tieba.txt"));
    EXPECT_EQ(fs::file_size(dir / "Sign_Tieba.txt"), 0u);
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign_User.dat"));
    EXPECT_TRUE(window->base->accountList().empty());
    EXPECT_EQ(context->state.settings.threadCount, defaultThreadCount);
    EXPECT_TRUE(context->state.startupMarker.empty());
    EXPECT_TRUE(window->base->messages().empty());
    // The update check ran once, on a thread of its own, and found this version.
    EXPECT_TRUE(eventually([&] { return service->requestsTo("/update.txt").size() == 1; }));
    EXPECT_TRUE(service->requestsTo("/c/c/forum/sign").empty());
}

TEST_F(StartupSequence, AutoSignRunsOnceAndALaterReloadStartsNone)
{
    startService(twoAccounts);
    storeAccounts();
    ASSERT_TRUE(saveSettings(dir.path(), false, true, true, 2, "Sign_Tieba.txt"));
    run();

    EXPECT_EQ(window->base->accountList(), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(context->state.startupMarker, "000");
    EXPECT_FALSE(context->state.settings.autoSign);
    ASSERT_TRUE(eventually([&] { return runFinished(); }));
    EXPECT_EQ(service->signedForums().size(), 3u);
    EXPECT_EQ(context->state.signLog.size(), 4u);

    // As after a stored login: only the accounts are reloaded.
    run();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(messagesCaptioned("任务完成"), 1);
    EXPECT_EQ(service->requestsTo("/update.txt").size(), 1u);
    // The settings file still asks for it at the next start.
    AppContext fresh;
    fresh.dataDir = dir.path();
    loadSettings(fresh);
    EXPECT_TRUE(fresh.state.settings.autoSign);
}

TEST_F(StartupSequence, AutoSignWithoutAccountsSaysSoOnceAndStillClearsIt)
{
    startService(twoAccounts);
    ASSERT_TRUE(saveSettings(dir.path(), false, true, true, 2, "Sign_Tieba.txt"));
    run();
    run();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"请先登录账号！"});
    EXPECT_EQ(window->base->beeps(), 1);
    EXPECT_EQ(context->state.startupMarker, "000");
    EXPECT_FALSE(context->state.settings.autoSign);
}

TEST_F(StartupSequence, WithoutAutoSignEveryReloadRepeatsTheFirstTimeSteps)
{
    startService(twoAccounts);
    storeAccounts();
    run();
    run();
    EXPECT_TRUE(eventually([&] { return service->requestsTo("/update.txt").size() == 2; }));
    EXPECT_EQ(window->base->accountList(), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(context->state.accounts.size(), 2u) << "the reload replaces the list";
    EXPECT_TRUE(service->requestsTo("/c/c/forum/sign").empty());
}

TEST_F(StartupSequence, LeavesAnExistingDefaultListAndAnotherNamedListAlone)
{
    startService(twoAccounts);
    dir.write("Sign_Tieba.txt", "x\r\ny\r\n");
    dir.write("mine.txt", "z\r\n");
    ASSERT_TRUE(saveSettings(dir.path(), false, true, false, 2, "mine.txt"));
    run();
    EXPECT_EQ(readBytes(dir / "Sign_Tieba.txt"), "x\r\ny\r\n");
    EXPECT_EQ(readBytes(dir / "mine.txt"), "z\r\n");
    EXPECT_EQ(context->state.settings.localForumFile, "mine.txt");
}

TEST_F(StartupSequence, ExpiredAndUnreachableSessionsAreTold)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokA", "session_valid": false}]})");
    ASSERT_TRUE(appendAccount(*context, "alice", "pa", "BDUSS=tokA"));
    run();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"aliceBDUSS失效！请重新登陆！"});

    service.reset(); // no service at all now
    run();
    EXPECT_EQ(messageTexts().size(), 1u);
    EXPECT_EQ(window->base->statusPart(0), "无法连接贴吧服务");
    EXPECT_EQ(window->base->accountList(), std::vector<std::string>{"alice"});
}

// A login or an account deletion that comes while the start-up waits for a
// slow session check: the two never run inside each other, whichever comes
// first, so the accounts in memory are the file's and no forum is signed
// twice.
const std::string slowChecks = R"({"accounts": [
    {"user": "a", "password": "pa", "bduss": "tokA", "forums": ["A1"]},
    {"user": "b", "password": "pb", "bduss": "tokB", "forums": ["B1"]},
    {"user": "c", "password": "pc", "bduss": "tokC", "forums": ["C1"]},
    {"user": "d", "password": "pd", "bduss": "tokD", "forums": ["D1"]}],
    "faults": [{"path": "/?frompc", "action": "delay", "ms": 300}]})";

enum class Order { duringStartup, beforeStartup };
enum class Change { login, deletion };

struct SequenceCase {
    const char* name;
    Order order;
    Change change;
    std::vector<std::string> accountsAfter;
};

void PrintTo(const SequenceCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SequencesAgainstStartup : public StartupSequence, public ::testing::WithParamInterface<SequenceCase> {
protected:
    void change(Change what)
    {
        if (what == Change::login) {
            window->form = {"d", "pd", {}, true};
            submitLogin(context, work, window->loginForm(), false, answerTo(window));
        } else {
            work.commands.submit([this] { (void)deleteAccountCommand(context, "b", work); });
        }
    }
};

TEST_P(SequencesAgainstStartup, AccountsMatchTheFileAndEveryForumIsSignedOnce)
{
    startService(slowChecks);
    for (const char* user : {"a", "b", "c"})
        ASSERT_TRUE(appendAccount(*context, user, std::string("p") + user, std::string("BDUSS=tok") + char(user[0] - 32)));
    ASSERT_TRUE(saveSettings(dir.path(), false, false, true, 2, "Sign_Tieba.txt"));
    // As an earlier load left them: the settings window lists these.
    replaceAccounts(context->state, readAccountFile(*context).accounts);

    if (GetParam().order == Order::beforeStartup)
        change(GetParam().change);
    submitStartupSequence(context, work);
    if (GetParam().order == Order::duringStartup) {
        // The start-up is waiting for its first session check.
        ASSERT_TRUE(eventually([&] { return !service->requestsTo("/").empty(); }));
        change(GetParam().change);
    }
    settle();

    std::vector<std::string> inMemory;
    for (const AccountEntry& account : copyAccounts(context->state))
        inMemory.push_back(account.userName);
    std::vector<std::string> inFile;
    for (const AccountEntry& account : readAccountFile(*context).accounts)
        inFile.push_back(account.userName);
    EXPECT_EQ(inFile, GetParam().accountsAfter);
    EXPECT_EQ(inMemory, inFile);
    EXPECT_EQ(window->base->accountList(), inFile);

    std::map<std::string, int> signsPerForum;
    for (const LoggedRequest& request : service->requestsTo("/c/c/forum/sign"))
        ++signsPerForum[request.formField("kw").value_or("")];
    for (const auto& [forum, count] : signsPerForum)
        EXPECT_EQ(count, 1) << forum;
    EXPECT_EQ(messagesCaptioned("任务完成"), 1) << "one run";
    if (GetParam().order == Order::beforeStartup && GetParam().change == Change::deletion) {
        EXPECT_EQ(signsPerForum.count("B1"), 0u) << "a deleted account is not signed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, SequencesAgainstStartup,
    ::testing::Values(SequenceCase{"LoginDuringStartup", Order::duringStartup, Change::login, {"a", "b", "c", "d"}},
                      SequenceCase{"LoginBeforeStartup", Order::beforeStartup, Change::login, {"a", "b", "c", "d"}},
                      SequenceCase{"DeletionDuringStartup", Order::duringStartup, Change::deletion, {"a", "c"}},
                      SequenceCase{"DeletionBeforeStartup", Order::beforeStartup, Change::deletion, {"a", "c"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace dovrane::test
