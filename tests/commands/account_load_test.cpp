#include "commands/account_load.h"
#include "present/window_presenter.h"
#include "commands/command_queue.h"
#include "store/account_store.h"
#include "store/store_test_support.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace dovrane::test {
namespace {

const std::string expiredText = "BDUSS失效！请重新登陆！";
const std::string unreachableEvent = "status0:无法连接贴吧服务";
const std::string sessionPath = "/";

namespace fs = std::filesystem;

// Loads an account file whose sessions the fake forum service checks.
class AccountSessions : public ::testing::Test {
protected:
    void start(const std::string& scenarioJson)
    {
        service = std::make_unique<FakeForumService>(scenarioJson);
        ASSERT_TRUE(service->started());
        context->events = std::make_shared<dovrane::WindowPresenter>(window);
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "key/secret.key";
        context->endpoints = service->endpoints();
        writeBytes(dir / "Sign_User.dat", "");
    }

    ~AccountSessions() override { waitForSummary(); }

    void store(const std::string& user, const std::string& bduss)
    {
        ASSERT_TRUE(appendAccount(*context, user, "password of " + user, bduss));
    }

    int countEvents(std::string_view prefix) const
    {
        int count = 0;
        for (const std::string& event : window->events())
            count += event.starts_with(prefix) ? 1 : 0;
        return count;
    }

    // The summary thread started by a load must finish before the test
    // looks at the status bar and before the service and directory go away.
    void waitForSummary() const
    {
        waitUntil([&] { return countEvents("status2:贴吧数：[") >= expectedSummaries; });
    }

    void load()
    {
        if (fs::file_size(dir / "Sign_User.dat") > 0)
            ++expectedSummaries;
        context->state.accounts.clear();
        loadAccounts(context, commands);
        waitForSummary();
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& message : window->messages())
            texts.push_back(message.text);
        return texts;
    }

    std::vector<std::string> loadedNames() const
    {
        std::vector<std::string> names;
        for (const AccountEntry& account : context->state.accounts)
            names.push_back(account.userName);
        return names;
    }

    TempDir dir;
    int expectedSummaries = 0;
    std::unique_ptr<FakeForumService> service;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    AppContextPtr context = std::make_shared<AppContext>();
    // Last: the summaries it runs are joined before anything they use goes.
    CommandQueue commands;
};

TEST_F(AccountSessions, ValidSessionsShowNothing)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "BDUSS=tokA", "forums": ["x", "y"]},
                           {"user": "李毅", "bduss": "BDUSS=tokL"}]})");
    // Stored protected: the check can only succeed with the decrypted BDUSS.
    store("alice", "BDUSS=tokA");
    store("李毅", "BDUSS=tokL");
    load();

    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"alice", "李毅"}));
    EXPECT_EQ(context->state.accounts[0].bduss, "BDUSS=tokA");
    EXPECT_EQ(context->state.accounts[1].password, "password of 李毅");
    EXPECT_EQ(service->requestsTo(sessionPath).size(), 2u);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(countEvents(unreachableEvent), 0);
    EXPECT_EQ(window->statusPart(1), "账号：[2]个");
}

TEST_F(AccountSessions, ExpiredSessionsGetABoxEachAndStay)
{
    // Names the service's pages do not hold by chance: any occurrence counts.
    start(R"({"accounts": [{"user": "alice", "bduss": "BDUSS=tokA"},
                           {"user": "bobby", "bduss": "BDUSS=tokB", "session_valid": false}]})");
    store("alice", "BDUSS=tokA");
    store("bobby", "BDUSS=tokB");
    store("carol", "BDUSS=unknown"); // a token the service does not know: its page lacks the name
    load();

    EXPECT_EQ(messages(), (std::vector<std::string>{"bobby" + expiredText, "carol" + expiredText}));
    for (const auto& message : window->messages()) {
        EXPECT_EQ(message.caption, "信息：");
        EXPECT_EQ(message.icon, MessageIcon::none);
    }
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"alice", "bobby", "carol"}));
    EXPECT_EQ(countEvents(unreachableEvent), 0);
}

// Nothing waits for a box: every session is checked (side by side) before
// the first expired one is told, and the whole list is there already.
TEST_F(AccountSessions, EverySessionIsCheckedBeforeAnyBoxIsShown)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "BDUSS=tokA", "session_valid": false},
                           {"user": "bobby", "bduss": "BDUSS=tokB"}]})");
    store("alice", "BDUSS=tokA");
    store("bobby", "BDUSS=tokB");
    std::size_t checksWhileOpen = 0;
    std::size_t accountsWhileOpen = 0;
    window->setMessageAnswerer([&](const RecordingWindow::Message&) {
        checksWhileOpen = service->requestsTo(sessionPath).size();
        accountsWhileOpen = context->state.accounts.size();
    });
    load();
    EXPECT_EQ(checksWhileOpen, 2u);
    // The whole list is there before the first check, in one change.
    EXPECT_EQ(accountsWhileOpen, 2u);
    EXPECT_EQ(service->requestsTo(sessionPath).size(), 2u);
}

TEST_F(AccountSessions, UnreachableServiceGivesOneStatusLineAfterTheLoop)
{
    // alice's and bobby's session checks get no answer at all (they run
    // side by side, so the faults name their accounts); carol's gets a page
    // without the user's name.
    start(R"({"accounts": [{"user": "alice", "bduss": "BDUSS=tokA"},
                           {"user": "bobby", "bduss": "BDUSS=tokB"},
                           {"user": "carol", "bduss": "BDUSS=tokC", "session_valid": false}],
              "faults": [{"path": "/?frompc", "cookie": "tokA", "action": "drop"},
                         {"path": "/?frompc", "cookie": "tokB", "action": "empty"}]})");
    store("alice", "BDUSS=tokA");
    store("bobby", "BDUSS=tokB");
    store("carol", "BDUSS=tokC");
    load();

    EXPECT_EQ(messages(), std::vector<std::string>{"carol" + expiredText});
    EXPECT_EQ(countEvents(unreachableEvent), 1);
    const auto events = window->events();
    const auto box = std::find(events.begin(), events.end(), "message:carol" + expiredText);
    const auto line = std::find(events.begin(), events.end(), unreachableEvent);
    EXPECT_TRUE(box < line) << "the line comes after the last account";
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"alice", "bobby", "carol"}));
    EXPECT_EQ(window->statusPart(1), "账号：[3]个");
}

TEST_F(AccountSessions, ALockedAccountIsNotCheckedAndTheUserLearnsWhy)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "BDUSS=tokA"},
                           {"user": "bobby", "bduss": "BDUSS=tokB"}]})");
    store("alice", "BDUSS=tokA");
    // bobby's record was sealed under a key this profile does not have.
    writeBytes(dir / "Sign_User.dat",
               readBytes(dir / "Sign_User.dat") + "bobby|dpapi:" + std::string(44, 'A') + "|BDUSS=tokB-!!-");
    load();

    EXPECT_EQ(messages(),
              std::vector<std::string>{"bobby已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，"
                                       "请重新登陆此账号（放回原来的密钥文件也可解锁）！"});
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"alice", "bobby"}));
    EXPECT_TRUE(context->state.accounts[1].locked);
    EXPECT_EQ(context->state.accounts[1].bduss, "");
    EXPECT_EQ(service->requestsTo(sessionPath).size(), 1u) << "only alice's session is checked";
    EXPECT_EQ(window->statusPart(1), "账号：[2]个(1个已锁定)");
}

TEST_F(AccountSessions, EmptyFileChecksNothingAndStartsNoSummary)
{
    start("{}");
    load();
    EXPECT_TRUE(service->requests().empty());
    EXPECT_TRUE(window->events().empty());

    // The next load's summary is the first one: the empty file started none.
    store("alice", "BDUSS=tokA");
    load();
    // One summary: its "..." while the forums are counted, then the count.
    EXPECT_EQ(countEvents("status2:贴吧数：["), 1) << ::testing::PrintToString(window->events());
}

// The account summary is a listing of the command queue: it counts the
// accounts as they were when it was asked for, and a newer summary takes
// its place without the older one showing a count.
const std::string slowPages = R"({"accounts": [
    {"user": "alice", "bduss": "tokA", "forums": ["a1", "a2"]},
    {"user": "bobby", "bduss": "tokB", "forums": ["b1"]},
    {"user": "carol", "bduss": "tokC", "forums": ["c1", "c2", "c3"]}],
    "faults": [{"path": "/f/like/mylike", "action": "delay", "ms": 150}]})";

TEST_F(AccountSessions, AQueuedSummaryCountsTheAccountsAsTheyWereWhenAsked)
{
    start(slowPages);
    dir.write("Sign_Tieba.txt", "x\ny\n");
    replaceSettings(context->state, {false, false, false, 2, "Sign_Tieba.txt"});
    replaceAccounts(context->state, {{"alice", "", "BDUSS=tokA"}, {"bobby", "", "BDUSS=tokB"}});
    submitAccountSummary(context, commands);
    replaceAccounts(context->state, {{"carol", "", "BDUSS=tokC"}});
    replaceSettings(context->state, {false, false, false, 2, "other.txt"});
    commands.waitUntilIdle();
    EXPECT_EQ(window->statusPart(1), "账号：[2]个");
    // Two local forums for each, then alice's two and bobby's one.
    EXPECT_EQ(window->statusPart(2), "贴吧数：[7]个");
}

TEST_F(AccountSessions, ANewerSummaryReplacesTheOneUnderWay)
{
    start(slowPages);
    replaceSettings(context->state, {false, false, false, 2, "Sign_Tieba.txt"});
    replaceAccounts(context->state, {{"alice", "", "BDUSS=tokA"}, {"bobby", "", "BDUSS=tokB"}});
    submitAccountSummary(context, commands);
    ASSERT_TRUE(waitUntil([&] { return !service->requestsTo("/f/like/mylike").empty(); }));
    replaceAccounts(context->state, {{"carol", "", "BDUSS=tokC"}});
    submitAccountSummary(context, commands);
    commands.waitUntilIdle();
    EXPECT_EQ(countEvents("status2:贴吧数：["), 1) << "the first count was never shown";
    EXPECT_EQ(window->statusPart(1), "账号：[1]个");
    EXPECT_EQ(window->statusPart(2), "贴吧数：[3]个");
}

} // namespace
} // namespace dovrane::test
