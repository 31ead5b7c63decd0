// The command line's parts that need no service: the arguments, the test
// endpoints, terminal text, the token check and the run's result.

#include "cli/cli_context.h"
#include "cli/command_line.h"
#include "cli/invocation.h"
#include "cli/sign_results.h"
#include "cli/terminal_text.h"
#include "cli/token_input.h"
#include "text/encoding.h"
#include "support/mini_json.h"

#include <optional>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace dovrane::cli {
namespace {

// argv for a list of words, the program name first.
class Args {
public:
    Args(std::initializer_list<std::string> words)
        : words_(words)
    {
        words_.insert(words_.begin(), "dovrane");
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

struct DispatchCase {
    std::initializer_list<std::string> words;
    bool window;
};

// One reading of the words decides: the window opens only when nothing else
// is asked (its data directory aside).
TEST(CommandLine, TheWindowOpensOnlyWhenNoSubcommandHelpVersionOrMistakeIsGiven)
{
    const DispatchCase cases[] = {
        {{}, true},
        {{"--help"}, false},
        {{"-h"}, false},
        {{"--version"}, false},
        {{"--data-dir", "sign"}, true}, // "sign" is the directory here
        {{"--data-dir=/x"}, true},
        {{"sign"}, false},
        {{"--data-dir", "/x", "sign"}, false},
        {{"bogus"}, false}, // an unknown subcommand gets the command line's error
        {{"--json"}, false}, // an option of sign alone is a mistake, said on the terminal
        {{"--notify"}, false},
        {{"--"}, true},
        {{"--", "sign"}, false},
    };
    for (const DispatchCase& c : cases) {
        Args args(c.words);
        std::string joined;
        for (const auto& w : c.words)
            joined += w + " ";
        EXPECT_EQ(opensWindow(parseInvocation(args.argc(), args.argv())), c.window) << joined;
    }
}

TEST(CommandLine, OptionsMayComeBeforeOrAfterTheSubcommand)
{
    for (auto words : {std::initializer_list<std::string>{"--data-dir", "/d", "sign", "--json"},
                       std::initializer_list<std::string>{"sign", "--json", "--data-dir=/d"},
                       std::initializer_list<std::string>{"--json", "sign", "--data-dir", "/d"}}) {
        Args args(words);
        const Invocation invocation = parseInvocation(args.argc(), args.argv());
        EXPECT_EQ(invocation.error, "");
        EXPECT_EQ(invocation.command, "sign");
        EXPECT_TRUE(invocation.json);
        EXPECT_FALSE(invocation.notify);
        ASSERT_TRUE(invocation.dataDir.has_value());
        EXPECT_EQ(*invocation.dataDir, "/d");
    }
}

TEST(CommandLine, TheHistoryAndTheRemainingRunTakeTheirOwnOptions)
{
    Args remaining({"sign", "--remaining", "--notify"});
    const Invocation sign = parseInvocation(remaining.argc(), remaining.argv());
    EXPECT_EQ(sign.error, "");
    EXPECT_TRUE(sign.remaining);
    EXPECT_TRUE(sign.notify);
    EXPECT_FALSE(sign.days.has_value());
    EXPECT_FALSE(sign.timeLimitMinutes.has_value());
    for (auto words : {std::initializer_list<std::string>{"sign", "--time-limit", "0"},
                       std::initializer_list<std::string>{"--time-limit=0", "sign"}}) {
        Args args(words);
        EXPECT_EQ(parseInvocation(args.argc(), args.argv()).timeLimitMinutes, 0);
    }

    for (auto words : {std::initializer_list<std::string>{"history", "张三", "--days", "7", "--json"},
                       std::initializer_list<std::string>{"--days=7", "history", "--json", "张三"}}) {
        Args args(words);
        const Invocation history = parseInvocation(args.argc(), args.argv());
        EXPECT_EQ(history.error, "");
        EXPECT_EQ(history.command, "history");
        EXPECT_EQ(history.days, 7);
        EXPECT_TRUE(history.json);
        EXPECT_FALSE(history.remaining);
        EXPECT_EQ(history.arguments, std::vector<std::string>{"张三"});
    }
}

TEST(CommandLine, AccountNamesAfterADoubleDashMayStartWithADash)
{
    Args args({"accounts", "remove", "--", "-odd-"});
    const Invocation invocation = parseInvocation(args.argc(), args.argv());
    EXPECT_EQ(invocation.error, "");
    EXPECT_EQ(invocation.arguments, (std::vector<std::string>{"remove", "-odd-"}));
}

struct UsageErrorCase {
    std::initializer_list<std::string> words;
    std::string error; // the start of the message
};

TEST(CommandLine, BadWordsGetAClearMessage)
{
    const UsageErrorCase cases[] = {
        {{"bogus"}, "未知子命令：bogus"},
        {{"sign", "--bogus"}, "未知选项：--bogus"},
        {{"sign", "extra"}, "sign 不接受参数：extra"},
        {{"accounts", "--json"}, "选项 --json 只能用于 sign 和 history 子命令"},
        {{"forums", "--notify"}, "选项 --notify 只能用于 sign 子命令"},
        {{"history", "--remaining"}, "选项 --remaining 只能用于 sign 子命令"},
        {{"sign", "--days", "3"}, "选项 --days 只能用于 history 子命令"},
        {{"history", "--days"}, "选项 --days 需要一个天数"},
        {{"history", "--days", "0"}, "选项 --days 需要 1 到 36500 之间的天数：0"},
        {{"history", "--days=36501"}, "选项 --days 需要 1 到 36500 之间的天数：36501"},
        {{"history", "--days", "-3"}, "选项 --days 需要 1 到 36500 之间的天数：-3"},
        {{"history", "--time-limit", "5"}, "选项 --time-limit 只能用于 sign 子命令"},
        {{"sign", "--time-limit"}, "选项 --time-limit 需要一个分钟数"},
        {{"sign", "--time-limit=10081"}, "选项 --time-limit 需要 0 到 10080 之间的分钟数：10081"},
        {{"sign", "--time-limit", "soon"}, "选项 --time-limit 需要 0 到 10080 之间的分钟数：soon"},
        {{"notify", "add", "--on"}, "选项 --on 需要 failures、always 或 daily"},
        {{"history", "a", "b"}, "history 最多接受一个账号名"},
        {{"accounts", "add"}, "用法：dovrane accounts add"},
        {{"accounts", "remove", "a", "b"}, "用法：dovrane accounts remove"},
        {{"accounts", "rename", "a"}, "未知的 accounts 操作：rename"},
        {{"forums", "a", "b"}, "forums 最多接受一个账号名"},
        {{"sign", "--data-dir"}, "选项 --data-dir 需要一个目录"},
        {{"sign", "--data-dir="}, "选项 --data-dir 需要一个目录"},
    };
    for (const UsageErrorCase& c : cases) {
        Args args(c.words);
        const Invocation invocation = parseInvocation(args.argc(), args.argv());
        EXPECT_TRUE(invocation.error.starts_with(c.error)) << invocation.error;
    }
}

TEST(CommandLine, TestEndpointsTakeOnlyLoopbackAddresses)
{
    const TestEndpoints good = parseTestEndpoints("127.0.0.1:4567");
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.endpoints.forumWebHost, "127.0.0.1:4567");
    EXPECT_EQ(good.endpoints.clientApiHost, "127.0.0.1:4567");
    EXPECT_EQ(good.endpoints.passportHost, "127.0.0.1:4567");
    EXPECT_EQ(good.endpoints.knowHost, "127.0.0.1:4567");
    EXPECT_EQ(good.endpoints.updateCheckUrl, "http://127.0.0.1:4567/update.txt");
    EXPECT_EQ(parseTestEndpoints("localhost:80").error, "");
    EXPECT_EQ(parseTestEndpoints("[::1]:80").error, "");
    for (const char* bad : {"example.com:80", "127.0.0.1", "127.0.0.1:", "127.0.0.1:80x",
                            "127.0.0.1.evil.com:80", "10.0.0.1:80", "127.0.0.1:80/path", "user@127.0.0.1:80"})
        EXPECT_NE(parseTestEndpoints(bad).error, "") << bad;
}

TEST(TerminalText, CoreTextsReachTheTerminalAsUtf8WithPlainLineEnds)
{
    // "签到完毕！" in GBK, CR LF, then a Latin letter.
    const std::string gbk = "\xC7\xA9\xB5\xBD\xCD\xEA\xB1\xCF\xA3\xA1\r\nA";
    EXPECT_EQ(toTerminal(gbk), "签到完毕！\nA");
    EXPECT_EQ(fromTerminal("签到"), std::optional<std::string>("\xC7\xA9\xB5\xBD"));
    // A character GBK cannot hold is refused instead of stored as "?".
    EXPECT_EQ(fromTerminal("a😀"), std::nullopt);
    EXPECT_EQ(fromTerminal("a?"), std::optional<std::string>("a?"));
}

TEST(TerminalText, ControlCharactersNeverReachTheTerminal)
{
    // A forum name from the service carrying a screen-clearing escape sequence.
    EXPECT_EQ(toTerminal("[\x1b[2J\x07x\x7f],\r\n\tend\r"), "[?[2J?x?],\n\tend?");
}

TEST(TerminalText, WideCharactersTakeTwoColumns)
{
    EXPECT_EQ(displayWidth("abc"), 3);
    EXPECT_EQ(displayWidth("贴吧"), 4);
    EXPECT_EQ(displayWidth("Ａ"), 2); // full-width letter
    EXPECT_EQ(padToWidth("李", 4), "李  ");
    EXPECT_EQ(padToWidth("toolong", 3), "toolong");
}

TEST(TokenInput, OnlyCookieCharactersMakeAToken)
{
    EXPECT_TRUE(isPlausibleToken("AbC-12~_xyz"));
    EXPECT_TRUE(isPlausibleToken("abc|def"));
    for (const char* bad : {"", "a b", "a;b", "a,b", "a\"b", "a\\b", "a\r\nX-Evil: 1", "a\tb", "\xC7\xA9"})
        EXPECT_FALSE(isPlausibleToken(bad)) << bad;
    EXPECT_FALSE(isPlausibleToken(std::string(1025, 'a')));
}

// Runs as they end: each account's forums with their codes.
ForumOutcome forum(const std::string& name, const std::string& code, bool skipped = false)
{
    ForumOutcome outcome;
    outcome.forumName = name;
    outcome.code = code;
    outcome.verdict = skipped ? TaskVerdict::skipped
        : (code == "0")       ? TaskVerdict::signedNow
        : (code == "160002")  ? TaskVerdict::alreadySigned
                              : TaskVerdict::failed;
    return outcome;
}

AccountOutcome account(const std::string& user, SessionStatus session, std::vector<ForumOutcome> forums = {},
                       bool listed = true)
{
    return {user, session, listed, std::move(forums)};
}

TEST(SignResults, TheJsonResultNamesEveryForumWithItsCode)
{
    RunOutcome outcome;
    outcome.accounts = {account("alice", SessionStatus::valid, {forum("\xC0\xEE", "0"), forum("x\"y", "")}), // 李 in GBK
                        account("bob", SessionStatus::expired)};
    ForumOutcome resigned = forum("A3", "0");
    resigned.resigned = true;
    resigned.firstCode = "160003";
    outcome.accounts[0].forums.push_back(resigned);
    outcome.accounts[0].forums.push_back(forum("S", "0", true));
    const std::string json = formatResultJson(outcome, signExitStatus(outcome));
    ASSERT_TRUE(json.ends_with("\n"));
    const auto parsed = test::parseJson(json.substr(0, json.size() - 1));
    ASSERT_TRUE(parsed.has_value()) << json;
    EXPECT_EQ(parsed->find("status")->number, 1);
    EXPECT_EQ(parsed->find("failed")->number, 1);
    EXPECT_EQ(parsed->find("signed")->number, 2);
    const auto& accountsJson = parsed->find("accounts")->array;
    ASSERT_EQ(accountsJson.size(), 2u);
    EXPECT_EQ(accountsJson[0].text("user"), "alice");
    EXPECT_EQ(accountsJson[1].text("session"), "expired");
    EXPECT_EQ(accountsJson[1].text("not_signed"), "expired");
    const auto& forums = accountsJson[0].find("forums")->array;
    ASSERT_EQ(forums.size(), 4u);
    EXPECT_EQ(forums[0].text("forum"), "李");
    EXPECT_EQ(forums[0].text("result"), "signed");
    EXPECT_EQ(forums[1].text("forum"), "x\"y");
    EXPECT_EQ(forums[1].text("result"), "failed");
    EXPECT_EQ(forums[1].text("code"), "");
    EXPECT_EQ(forums[2].text("first_code"), "160003");
    EXPECT_EQ(forums[3].text("result"), "skipped");
}

struct StatusCase {
    const char* what;
    std::vector<SessionStatus> sessions;
    std::vector<std::string> codes; // one alice task each
    int status;
    bool notice;
    bool listed = true;
    // bob's forums could be listed; by default only when his session answered.
    std::optional<bool> bobListed = {};
};

TEST(SignResults, ExitStatusAndNoticeFollowWhatWentWrong)
{
    using S = SessionStatus;
    const StatusCase cases[] = {
        {"all signed", {S::valid, S::valid}, {"0", "160002"}, 0, false},
        {"a failure", {S::valid, S::valid}, {"0", "340006"}, 1, true},
        {"an expired session", {S::valid, S::expired}, {"0"}, 1, true},
        {"nothing reached the service", {S::unreachable, S::unreachable}, {"", ""}, 3, true, false},
        {"no task and no service", {S::unreachable, S::unreachable}, {}, 3, true, false},
        {"sessions unreachable but signing worked", {S::unreachable, S::unreachable}, {"0"}, 0, false, true, true},
        {"signing worked for one, the other not listed", {S::unreachable, S::unreachable}, {"0"}, 1, true},
        {"a locked account beside a signed one", {S::valid, S::locked}, {"0"}, 1, true},
        {"every account locked", {S::locked, S::locked}, {}, 2, true},
        {"the unlocked account unreachable", {S::unreachable, S::locked}, {"", ""}, 3, true, false},
        {"an account not listed", {S::valid, S::valid}, {"0"}, 1, true, false},
    };
    for (const StatusCase& c : cases) {
        RunOutcome outcome;
        std::vector<ForumOutcome> forums;
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            forums.push_back(forum("f" + std::to_string(i), c.codes[i]));
        outcome.accounts = {account("alice", c.sessions[0], forums, c.listed),
                            account("bob", c.sessions[1], {}, c.bobListed.value_or(c.sessions[1] != S::unreachable))};
        EXPECT_EQ(signExitStatus(outcome), c.status) << c.what;
        EXPECT_EQ(problemNotice(outcome).has_value(), c.notice) << c.what;
    }
}

TEST(SignResults, TheNoticeNamesTheAccounts)
{
    RunOutcome outcome;
    outcome.accounts = {account("alice", SessionStatus::valid, {forum("A1", "340006"), forum("A2", "1")}),
                        account("bob", SessionStatus::expired)};
    const auto notice = problemNotice(outcome);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, "Dovrane 签到出现问题");
    EXPECT_EQ(notice->body, "alice：2 个贴吧签到失败。\nbob：登录已失效，请重新登录。");

    RunOutcome locked;
    locked.accounts = {account("alice", SessionStatus::locked), account("bob", SessionStatus::locked)};
    const auto lockedNotice = problemNotice(locked);
    ASSERT_TRUE(lockedNotice.has_value());
    EXPECT_EQ(lockedNotice->body,
              "alice：账号已锁定（密钥文件丢失或已更换），请重新登录。\n"
              "bob：账号已锁定（密钥文件丢失或已更换），请重新登录。");
}

// The text result never reads as a success when an account was left out,
// and a second run of a day says everything was signed already.
TEST(SignResults, TheTextResultNamesWhatWasNotSigned)
{
    RunOutcome outcome;
    outcome.accounts = {account("alice", SessionStatus::valid, {forum("A1", "0")}),
                        account("bob", SessionStatus::expired)};
    EXPECT_EQ(formatShortfalls(outcome), "[bob] 登录已失效，请重新登陆此账号\n");

    RunOutcome again;
    again.remainingOnly = true;
    again.signedEarlierToday = 5;
    again.accounts = {account("alice", SessionStatus::valid)};
    EXPECT_EQ(formatShortfalls(again), "今天的 5 个贴吧都已签到过，本次没有要签的。\n");
    EXPECT_EQ(signExitStatus(again), 0);
}

} // namespace
} // namespace dovrane::cli
