// `dovrane sign` as the timer runs it: the real program against the fake
// forum service.

#include "cli_fixture.h"

#include "text/encoding.h"
#include "program/run_lock.h"
#include "support/mini_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// alice: a forum that is busy once, bob: a forum that is always refused;
// both follow Common, which is on the skip list; the local list adds L1.
const char* const mixedScenario = R"({
  "accounts": [
    {"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "Common", "busy"]},
    {"user": "bob", "bduss": "tokenBob", "forums": ["B1", "Common", "merged"]}
  ],
  "sign_errors": [
    {"forum": "merged", "code": "340006"},
    {"forum": "busy", "code": "160003", "count": 1}
  ]
})";

// Fixture for the tests that run the real `sign` command. A test sets up accounts, settings and
// lists, runs the program to its end or starts it in the background, then compares three accounts
// of the same run: the exit status, the printed text, and the requests and signed forums the fake
// service recorded.
class SignCommand : public CliTest {
protected:
    // The counts asserted by the mixed tests follow from this setup. alice has L1 plus four
    // forums, bob has L1 plus three, so 9 in all. Common is skipped once for each of them, which
    // leaves 7 to sign. merged is refused every time, so 6 end up signed and 1 failed. Changing a
    // list here changes those numbers in both tests.
    void prepareMixedRun()
    {
        startService(mixedScenario);
        storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenBob"}});
        // The first argument turns the re-sign on. busy depends on it: its refusal has a count of
        // 1, so the first attempt fails and the second succeeds.
        writeSettings(true, 3);
        writeSkipList({"Common"});
        writeLocalList("L1\n");
    }

    // Waits until the service has received a sign request.
    bool waitForSigning(std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (service->requestsTo("/c/c/forum/sign").empty()) {
            // The limit is looked at only after a check that found no request, so the service is
            // asked at least once even with a limit of zero.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

// Both streams are searched, since a token could leak through a progress or error line as well as
// through the summary. "BDUSS=" catches the cookie form whichever account it belongs to. Its
// equals sign matters: the message about an expired session contains the bare word and must not
// match.
void expectNoSecrets(const DovraneProcess::Result& result)
{
    for (const char* token : {"tokenAlice", "tokenBob", "BDUSS="}) {
        EXPECT_THAT(result.out, Not(HasSubstr(token)));
        EXPECT_THAT(result.err, Not(HasSubstr(token)));
    }
}

TEST_F(SignCommand, SignsLikeTheWindowAndSumsUpOnStandardOutput)
{
    prepareMixedRun();
    const auto result = run({"sign"});

    // One forum that stays failed is enough for status 1, although six others were signed.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.out, HasSubstr("签到完毕！\n\n本次签到失败的贴吧有：\n"));
    // busy is listed among the failures although the re-sign succeeded later: this list holds what
    // failed at first. Only merged also appears in the list of failed re-signs checked below.
    EXPECT_THAT(result.out, HasSubstr("[busy],"));
    EXPECT_THAT(result.out, HasSubstr("[merged],"));
    EXPECT_THAT(result.out, HasSubstr("其中补签失败的有：\n[merged],\n"));
    // Common appears twice because the skip is listed once for each account that follows it.
    EXPECT_THAT(result.out, HasSubstr("其中已跳过：\n[Common],[Common],"));
    EXPECT_THAT(result.out, HasSubstr("新签到 6 个，已签过 0 个，跳过 2 个，失败 1 个\n"));
    // merged failed: the log entry says so instead of a success.
    EXPECT_THAT(result.out, HasSubstr("签到未全部完成：1个贴吧签到失败"));
    EXPECT_THAT(result.out, Not(HasSubstr("成功完成签到一次")));
    // Standard error is not a terminal here: plain progress lines.
    EXPECT_THAT(result.err, HasSubstr("进度：9/9"));
    // A carriage return would mean that the progress line was being redrawn in place, which makes
    // a log unreadable.
    EXPECT_THAT(result.err, Not(HasSubstr("\r")));
    expectNoSecrets(result);

    const auto signedForums = service->signedForums();
    // The service records pairs of user and forum, so a forum two accounts share, such as L1, can
    // be checked for one of them.
    const auto wasSigned = [&](const std::string& user, const std::string& forum) {
        return std::find(signedForums.begin(), signedForums.end(), std::pair(user, forum))
            != signedForums.end();
    };
    EXPECT_TRUE(wasSigned("alice", "busy")); // by the re-sign
    EXPECT_TRUE(wasSigned("bob", "L1"));
    EXPECT_FALSE(wasSigned("alice", "Common"));
    EXPECT_FALSE(wasSigned("bob", "merged"));
    // The exact size rules out extra or repeated signings: L1, A1, A2 and busy for alice, L1 and
    // B1 for bob.
    EXPECT_EQ(signedForums.size(), 6u);
}

TEST_F(SignCommand, JsonGivesEveryAccountAndForumWithItsCode)
{
    prepareMixedRun();
    const auto result = run({"sign", "--json"});
    EXPECT_EQ(result.status, 1) << result.err;
    // Checked with ASSERT because the parsing below cuts off the last character and relies on it
    // being the newline.
    ASSERT_TRUE(result.out.ends_with("}\n"));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << "one line of JSON, no summary";
    const auto json = parseJson(result.out.substr(0, result.out.size() - 1));
    ASSERT_TRUE(json.has_value()) << result.out;
    EXPECT_EQ(json->find("status")->number, 1);
    EXPECT_EQ(json->find("signed")->number, 6);
    EXPECT_EQ(json->find("skipped")->number, 2);
    EXPECT_EQ(json->find("failed")->number, 1);

    const auto& accounts = json->find("accounts")->array;
    ASSERT_EQ(accounts.size(), 2u);
    // Turns each forum into one row, "forum:result:code", with ":first code" added after a
    // re-sign, so a whole account can be compared at once. busy, refused with 160003 and then
    // signed, becomes "busy:signed:0:first 160003".
    const auto describe = [](const JsonValue& account) {
        std::vector<std::string> rows;
        for (const JsonValue& forum : account.find("forums")->array) {
            // A skipped forum was never asked about: no code, not "0".
            const JsonValue* code = forum.find("code");
            // Keeps an absent key apart from a JSON null. A skipped forum must carry an explicit
            // null, so leaving the key out would give "missing" and fail the comparison.
            const std::string codeText = !code ? "missing" : code->type == JsonValue::Type::null ? "null" : code->string;
            std::string row = forum.text("forum") + ":" + forum.text("result") + ":" + codeText;
            // Only the presence of the key counts here, not its value, so a forum that was not
            // tried again must not carry it.
            if (forum.find("resigned"))
                row += ":first " + forum.text("first_code");
            rows.push_back(row);
        }
        return rows;
    };
    EXPECT_EQ(accounts[0].text("user"), "alice");
    EXPECT_EQ(accounts[0].text("session"), "valid");
    // ElementsAre also checks the order: the local list first, then the followed forums as the
    // scenario lists them, with skipped and failed ones kept in their place.
    EXPECT_THAT(describe(accounts[0]),
                ::testing::ElementsAre("L1:signed:0", "A1:signed:0", "A2:signed:0", "Common:skipped:null",
                                       "busy:signed:0:first 160003"));
    EXPECT_THAT(describe(accounts[1]),
                ::testing::ElementsAre("L1:signed:0", "B1:signed:0", "Common:skipped:null",
                                       "merged:failed:340006:first 340006"));

    // A second run finds everything signed: code 160002, and status 1 only for merged.
    const auto again = run({"sign", "--json"});
    // No check for the closing newline comes first here. With empty output the subtraction wraps
    // to a huge count, substr still returns an empty string, and the assertion below reports it.
    const auto second = parseJson(again.out.substr(0, again.out.size() - 1));
    ASSERT_TRUE(second.has_value()) << again.out;
    // The service remembers signings between runs, so the six forums signed by the first run now
    // count as already signed.
    EXPECT_EQ(second->find("already_signed")->number, 6);
    EXPECT_EQ(second->find("signed")->number, 0);
    // The refusal of merged has no count in the scenario, so it applies to this run as well.
    EXPECT_EQ(again.status, 1);
}

// Besides the zero status, this covers names outside ASCII on their way through the account file,
// the requests and the summary.
TEST_F(SignCommand, AllSignedExitsZero)
{
    startService(R"({"accounts": [{"user": "张三", "bduss": "tok3", "forums": ["李", "A1"]}]})");
    storeAccounts({{"张三", "tok3"}});
    const auto result = run({"sign"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("签到完毕！\n"));
    EXPECT_THAT(result.out, HasSubstr("新签到 2 个，已签过 0 个，跳过 0 个，失败 0 个"));
    EXPECT_EQ(service->signedForums().size(), 2u);
    // The recorded user name is in GBK, so it has to be compared with converted bytes. The other
    // tests can use plain literals because ASCII text is the same in both encodings.
    EXPECT_EQ(service->signedForums()[0].first, utf8ToGbk("张三"));
    EXPECT_THAT(result.out, HasSubstr("成功完成签到一次"));
}

TEST_F(SignCommand, AnAccountWhoseForumsCannotBeListedIsNoSuccess)
{
    // alice's first liked-forum page gets no reply; her session check does.
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
                                  {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}],
                     "faults": [{"path": "/f/like/mylike", "action": "drop", "count": 1}]})");
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenBob"}});
    writeSettings(true, 1);
    const auto text = run({"sign"});
    // No forum was refused here: the status is 1 only because alice's forums could not be listed.
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_THAT(text.out, HasSubstr("未能获取关注的贴吧、本次没有签到这些贴吧的账号：\n[alice],"));
    EXPECT_THAT(text.out, HasSubstr("签到未全部完成：1个账号未能获取贴吧"));
    EXPECT_THAT(text.out, Not(HasSubstr("成功完成签到一次")));

    // The first run used up the dropped reply, whose count is 1. The scenario has to be set again,
    // or the second run would get alice's list and have nothing to report.
    service->reset();
    ASSERT_TRUE(service->setScenario(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
                                  {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}],
                     "faults": [{"path": "/f/like/mylike", "action": "drop", "count": 1}]})"));
    const auto json = run({"sign", "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const auto parsed = parseJson(json.out.substr(0, json.out.size() - 1));
    ASSERT_TRUE(parsed.has_value()) << json.out;
    const auto& accounts = parsed->find("accounts")->array;
    ASSERT_EQ(accounts.size(), 2u);
    // The key must be known to exist before the next line dereferences the pointer to it.
    ASSERT_NE(accounts[0].find("listed"), nullptr);
    EXPECT_FALSE(accounts[0].find("listed")->boolean);
    EXPECT_EQ(accounts[1].find("listed"), nullptr) << "a listed account carries no mark";
}

TEST_F(SignCommand, AnExpiredSessionIsToldAndCountsAsAFailure)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})");
    // bob's token is one the service no longer knows.
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenGone"}});
    const auto result = run({"sign", "--json"});

    // alice's only forum is signed, so the failing status comes from bob's session alone.
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("bobBDUSS失效！请重新登陆！"));
    EXPECT_THAT(result.err, Not(HasSubstr("aliceBDUSS失效")));
    const auto json = parseJson(result.out.substr(0, result.out.size() - 1));
    ASSERT_TRUE(json.has_value()) << result.out;
    const auto& accounts = json->find("accounts")->array;
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].text("session"), "valid");
    EXPECT_EQ(accounts[1].text("session"), "expired");
    EXPECT_EQ(json->find("signed")->number, 1);
}

TEST_F(SignCommand, ALockedAccountIsNamedAndSkippedWhileTheOthersSign)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
                                  {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}]})");
    // Only alice is stored with a usable token; bob's entry is added afterwards as a locked one
    // and therefore comes second in the output.
    storeAccounts({{"alice", "tokenAlice"}});
    appendLockedAccount("bob");
    const auto result = run({"sign", "--json"});

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("bob已锁定！"));
    // A locked account must not be reported as expired too, since the two messages describe
    // different problems.
    EXPECT_THAT(result.err, Not(HasSubstr("BDUSS失效")));
    const auto json = parseJson(result.out.substr(0, result.out.size() - 1));
    ASSERT_TRUE(json.has_value()) << result.out;
    const auto& accounts = json->find("accounts")->array;
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].text("session"), "valid");
    EXPECT_EQ(accounts[1].text("user"), "bob");
    EXPECT_EQ(accounts[1].text("session"), "locked");
    EXPECT_TRUE(accounts[1].find("forums")->array.empty());
    EXPECT_EQ(json->find("signed")->number, 1);
    EXPECT_EQ(service->signedForums(), (std::vector<std::pair<std::string, std::string>>{{"alice", "A1"}}));
    // The locked account's session was not checked with an empty cookie.
    const auto checks = service->requestsTo("/");
    // Requests to "/" are the session checks. Exactly one is expected, and its cookie below shows
    // that it was alice's.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("Cookie").value_or(""), "BDUSS=tokenAlice");

    // With every account locked nothing can be signed.
    storeAccounts({});
    appendLockedAccount("bob");
    // The service still holds the requests of the first run, so the second run is judged by the
    // count staying the same, not by an empty list.
    const std::size_t requestsBefore = service->requests().size();
    const auto none = run({"sign"});
    // Status 2, not 1: with no usable account the run does not begin, whereas a locked account
    // beside a working one only makes the run incomplete.
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_THAT(none.err, HasSubstr("bob已锁定！"));
    EXPECT_EQ(service->requests().size(), requestsBefore);
}

TEST_F(SignCommand, WithoutTheServiceItEndsQuicklyWithStatusThree)
{
    startService("{}");
    // Points the program at a port where nothing listens, in place of the fake service, so
    // connections are refused.
    endpointsOverride = "127.0.0.1:" + std::to_string(closedPort());
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenBob"}});
    writeLocalList("L1\nL2\n");
    const auto started = std::chrono::steady_clock::now();
    const auto result = runDovrane({"sign", "--data-dir", dataDir()}, env(), {}, std::chrono::seconds(30));

    EXPECT_EQ(result.status, 3) << result.err;
    // The measured time includes starting the process. The bound makes sure that the run does not
    // work through long retries for each account and forum.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_THAT(result.err, HasSubstr("无法连接到贴吧服务"));
    EXPECT_THAT(result.out, HasSubstr("无法连接贴吧服务，本次签到没有完成。"));
    EXPECT_THAT(result.out, HasSubstr("[alice] 无法连接贴吧服务，没有签到\n[bob] 无法连接贴吧服务，没有签到"));
    // The 4 is two accounts times the two local forums. Followed forums cannot add to it, because
    // they could not be listed without the service.
    EXPECT_THAT(result.out, HasSubstr("签到未全部完成：无法连接贴吧服务，4个贴吧签到失败"));
    EXPECT_THAT(result.out, Not(HasSubstr("成功完成签到一次")));
}

TEST_F(SignCommand, NothingToSignWithGivesStatusTwo)
{
    startService("{}");
    const auto noAccount = run({"sign"});
    EXPECT_EQ(noAccount.status, 2);
    EXPECT_THAT(noAccount.err, HasSubstr("请先登录账号！"));

    // A settings file that cannot be read is not taken for the defaults.
    storeAccounts({{"alice", "tokenAlice"}});
    // A directory under the file's name exists but cannot be read as a file. This also works when
    // the tests run as root, whom permission bits would not stop. The file has to go first,
    // because a directory cannot be created over it.
    std::filesystem::remove(dir / "data" / "Sign.dat");
    std::filesystem::create_directory(dir / "data" / "Sign.dat");
    const auto unreadable = run({"sign"});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_THAT(unreadable.err, HasSubstr("无法读取设置文件 Sign.dat"));
    // Covers both runs: each was refused before it sent a single request.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(SignCommand, ASecondRunOnTheSameDirectorySaysSoAndLeaves)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice",
                    "forums": ["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "delay", "ms": 200}]
    })");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(false, 1);
    // start() returns while the program is still running, unlike run(), so a second one can be
    // launched beside it.
    auto first = start({"sign"});
    // A sign request shows that the first run already holds the lock. Without this wait the second
    // process could take the lock first and the roles would be reversed.
    ASSERT_TRUE(waitForSigning());

    const auto second = run({"sign"});
    // Its own status, not the one of failed forums.
    EXPECT_EQ(second.status, 4);
    EXPECT_THAT(second.err, HasSubstr("另一个签到任务正在进行中！"));
    EXPECT_THAT(second.out, Not(HasSubstr("签到完毕")));

    const auto firstResult = first->wait();
    EXPECT_EQ(firstResult.status, 0) << firstResult.err;
    // One request for each of the eight forums: the refused run sent none, and the first run was
    // not disturbed by it.
    EXPECT_EQ(service->requestsTo("/c/c/forum/sign").size(), 8u);

    // And once it is over, the next run goes ahead.
    EXPECT_EQ(run({"sign"}).status, 0);
}

TEST_F(SignCommand, AWindowRunHoldsTheCommandLineOff)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    // The test process itself holds the lock in place of the window program. The object has to
    // live until run() has returned, since the lock goes with it.
    RunLock windowRun;
    ASSERT_EQ(windowRun.tryAcquire(std::filesystem::path(dataDir()) / runLockFileName),
              RunLock::Result::acquired);
    const auto result = run({"sign"});
    EXPECT_EQ(result.status, 4);
    EXPECT_THAT(result.err, HasSubstr("另一个签到任务正在进行中！"));
    EXPECT_TRUE(service->requestsTo("/c/c/forum/sign").empty());
}

// --json answers with one object however the run ends, a refused one too.
TEST_F(SignCommand, JsonSaysWhyARunWasRefused)
{
    // The name only labels assertion messages; the reason is the exact value expected under
    // "refused" in the JSON.
    struct Refusal {
        const char* name;
        int status;
        const char* reason;
    };
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})");
    // A failed ASSERT inside this lambda leaves only the lambda, so the later cases still run.
    // ASSERT also requires the lambda to return nothing.
    const auto expectRefused = [&](const Refusal& refusal) {
        const auto result = run({"sign", "--json"});
        EXPECT_EQ(result.status, refusal.status) << refusal.name << " " << result.err;
        ASSERT_TRUE(result.out.ends_with("}\n")) << refusal.name << " " << result.out;
        const auto json = parseJson(result.out.substr(0, result.out.size() - 1));
        ASSERT_TRUE(json.has_value()) << refusal.name << " " << result.out;
        EXPECT_EQ(json->find("status")->number, refusal.status) << refusal.name;
        EXPECT_EQ(json->text("refused"), refusal.reason) << refusal.name;
        EXPECT_TRUE(json->find("accounts")->array.empty()) << refusal.name;
    };
    // This case has to come first, while no account is stored; the cases after it need one, or
    // they would be refused for this same reason.
    expectRefused({"no_accounts", 2, "no_accounts"});

    storeAccounts({{"alice", "tokenAlice"}});
    RunLock windowRun;
    ASSERT_EQ(windowRun.tryAcquire(std::filesystem::path(dataDir()) / runLockFileName),
              RunLock::Result::acquired);
    expectRefused({"another_run", 4, "another_run"});
    // Released so that the last case can be refused only because of the settings file, not because
    // of the lock.
    windowRun.release();

    std::filesystem::remove(dir / "data" / "Sign.dat");
    std::filesystem::create_directory(dir / "data" / "Sign.dat");
    expectRefused({"unusable_files", 2, "unusable_files"});
    EXPECT_TRUE(service->requestsTo("/c/c/forum/sign").empty());
}

// The expected status follows the shell's rule of 128 plus the signal number: SIGINT is 2, giving
// 130, and SIGTERM is 15, giving 143. SIGHUP is 1 but is expected to give 143 as well, since it is
// handled like SIGTERM.
struct StopCase {
    int signalNumber;
    int status;
};

TEST_F(SignCommand, AStopSignalEndsTheRunPromptlyAndLeavesTheFiles)
{
    // Ten forums with a delay of 400 ms each leave plenty of work pending when the signal arrives,
    // so the run cannot simply finish first.
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice",
                    "forums": ["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "delay", "ms": 400}]
    })");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(true, 2);
    writeSkipList({"f3"});
    writeLocalList("L1\n");
    // A closed terminal or session (SIGHUP) stops it as SIGTERM does.
    for (const StopCase c : {StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}, StopCase{SIGHUP, 143}}) {
        // Every file the run reads is there beforehand, so nothing may change.
        const auto before = dataFiles();
        // Requests left from the previous round would satisfy waitForSigning() at once, and the
        // signal would be sent before this process had begun to sign.
        service->clearRequests();
        service->reset();
        auto process = start({"sign"});
        ASSERT_TRUE(waitForSigning());
        const auto stopped = std::chrono::steady_clock::now();
        process->sendSignal(c.signalNumber);
        // The wait allows more time than the two seconds asserted below, so a stop that is merely
        // slow is reported as slow.
        const auto result = process->wait(std::chrono::seconds(10));

        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
        EXPECT_THAT(result.err, HasSubstr("签到已中断"));
        EXPECT_THAT(result.out, Not(HasSubstr("签到完毕")));
        EXPECT_EQ(dataFiles(), before);
        // The lock went with the process.
        RunLock after;
        // Acquiring the lock here proves that it is free. The object ends with the loop body and
        // gives the lock back, which the next round's process needs.
        EXPECT_EQ(after.tryAcquire(std::filesystem::path(dataDir()) / runLockFileName),
                  RunLock::Result::acquired);
    }
}

// Wherever the run is when it is stopped, --json still prints one object:
// what was done so far, marked as interrupted.
struct InterruptCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char* stage;
    std::string faults; // the scenario's "faults" and anything else it needs
    std::string reachedPath; // the stage is reached once this was asked this often
    std::size_t reachedCount;
    // Whether the settings turn the re-sign on.
    bool retry;
    bool started; // the run had started signing: its forums are in the object
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, the raw bytes
// of the struct would be shown.
void PrintTo(const InterruptCase& c, std::ostream* out)
{
    *out << c.stage;
}

class SignInterrupted : public SignCommand, public ::testing::WithParamInterface<InterruptCase> { };

TEST_P(SignInterrupted, PrintsOneObjectWithWhatWasDone)
{
    const InterruptCase& c = GetParam();
    // The case's text is pasted in after a comma, so it must hold at least one JSON member and no
    // closing brace.
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["f1", "f2", "f3"]}], )"
                 + c.faults + "}");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(c.retry, 3);
    // An empty local list leaves exactly alice's three forums, the number expected further down.
    writeLocalList("");
    auto process = start({"sign", "--json"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for a number of requests, not just the first, because some stages are only reached
    // after several.
    while (service->requestsTo(c.reachedPath).size() < c.reachedCount
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop also ends when the time is up. This check tells the two apart, so the signal is not
    // sent at the wrong stage.
    ASSERT_GE(service->requestsTo(c.reachedPath).size(), c.reachedCount);
    process->sendSignal(SIGTERM);
    const auto result = process->wait(std::chrono::seconds(10));

    EXPECT_EQ(result.status, 143) << result.err;
    ASSERT_TRUE(result.out.ends_with("\n")) << result.out;
    // A single newline means that the interruption added no second object and no summary text.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const auto json = parseJson(result.out.substr(0, result.out.size() - 1));
    ASSERT_TRUE(json) << result.out;
    ASSERT_NE(json->find("interrupted"), nullptr) << result.out;
    EXPECT_TRUE(json->find("interrupted")->boolean);
    EXPECT_EQ(json->find("status")->number, 143);
    EXPECT_FALSE(json->find("complete")->boolean);
    const auto& accounts = json->find("accounts")->array;
    // Stopped while the forums were still being listed, the run has nothing to report for any
    // account, so the object ends with an empty list.
    if (!c.started) {
        EXPECT_TRUE(accounts.empty()) << result.out;
        return;
    }
    ASSERT_EQ(accounts.size(), 1u) << result.out;
    const auto& forums = accounts[0].find("forums")->array;
    ASSERT_EQ(forums.size(), 3u) << result.out;
    // Nothing was signed: every forum is named, failed or still unfinished.
    for (const auto& forum : forums)
        EXPECT_EQ(forum.text("result"), "failed") << result.out;
    // The service's own record confirms the output: no stage lets a signing succeed before the
    // signal.
    EXPECT_TRUE(service->signedForums().empty());
}

// The counts decide when each stage is reached. "signing" waits for 3 requests that all hang, so
// the three forums must be in flight together. "back_off" needs 1, since a rate and burst of zero
// refuse the very first. "retry" needs 4: the first fault drops three attempts and is then used
// up, so the fourth request, the first re-sign, meets the second fault and hangs.
INSTANTIATE_TEST_SUITE_P(
    Stages, SignInterrupted,
    ::testing::Values(
        InterruptCase{"listing", R"("faults": [{"path": "/f/like/mylike", "action": "hang"}])", "/f/like/mylike", 1,
                      false, false},
        InterruptCase{"signing", R"("faults": [{"path": "/c/c/forum/sign", "action": "hang"}])", "/c/c/forum/sign", 3,
                      false, true},
        // The service wants the account to slow down: it waits, and is stopped waiting.
        InterruptCase{"back_off", R"("sign_rate": {"per_second": 0, "burst": 0})", "/c/c/forum/sign", 1, false,
                      true},
        // Every first attempt is lost; the re-sign hangs.
        InterruptCase{"retry",
                      R"("faults": [{"path": "/c/c/forum/sign", "action": "drop", "count": 3},
                                    {"path": "/c/c/forum/sign", "action": "hang"}])",
                      "/c/c/forum/sign", 4, true, true}),
    [](const ::testing::TestParamInfo<InterruptCase>& param) { return std::string(param.param.stage); });

} // namespace
} // namespace dovrane::test
