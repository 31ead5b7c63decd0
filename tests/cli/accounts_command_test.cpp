// `dovrane accounts`, `accounts add`, `accounts remove`, `forums` and the
// command line's answers to bad input, run as the real program.

#include "cli_fixture.h"

#include "text/encoding.h"
#include "program/app_context.h"
#include "store/account_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const threeAccounts = R"({
  "accounts": [
    {"user": "alice", "bduss": "tokenAlice", "forums": [{"name": "A1", "level": 3, "exp": 45}, {"name": "李", "level": 5, "exp": 123}]},
    {"user": "carol", "bduss": "tokenCarol", "forums": ["C1"]},
    {"user": "张三", "bduss": "tokenZhang", "forums": []}
  ]
})";

class AccountsCommand : public CliTest {
protected:
    void SetUp() override { startService(threeAccounts); }

    // The stored accounts as the window would load them (secrets revealed).
    std::vector<AccountEntry> stored() const
    {
        AppContext context;
        context.dataDir = dataDir();
        context.secretKeyFile = keyFile();
        return readAccountFile(context).accounts;
    }
    std::string accountFileBytes() const { return readFileBytes((dir / "data" / "Sign_User.dat").string()); }
};

TEST_F(AccountsCommand, AddKeepsAValidTokenProtectedAndNeverShowsIt)
{
    const auto result = run({"accounts", "add", "carol"}, "tokenCarol\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "已保存账号 carol。\n");
    for (const auto& text : {result.out, result.err, accountFileBytes()})
        EXPECT_THAT(text, Not(HasSubstr("tokenCarol")));

    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].userName, "carol");
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenCarol");
    EXPECT_EQ(accounts[0].password, "");
    // The session check went out with the token as the cookie.
    const auto checks = service->requestsTo("/");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("Cookie").value_or(""), "BDUSS=tokenCarol");
}

TEST_F(AccountsCommand, AddTakesAChineseNameAndATokenWithItsCookieName)
{
    const auto result = run({"accounts", "add", "张三"}, "  BDUSS=tokenZhang\r\n");
    EXPECT_EQ(result.status, 0) << result.err;
    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].userName, utf8ToGbk("张三"));
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenZhang");
}

TEST_F(AccountsCommand, AddRefusesATokenTheServiceDoesNotKnow)
{
    storeAccounts({{"alice", "tokenAlice"}});
    const std::string before = accountFileBytes();
    const auto result = run({"accounts", "add", "carol"}, "tokenWrong\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("令牌无效或已过期"));
    EXPECT_THAT(result.err, Not(HasSubstr("tokenWrong")));
    EXPECT_EQ(accountFileBytes(), before);
}

struct BadAddCase {
    const char* name;
    const char* input;
    const char* message;
};

TEST_F(AccountsCommand, AddRefusesBadInputBeforeAskingTheService)
{
    const BadAddCase cases[] = {
        {"carol", "", "没有从标准输入读到令牌"},
        {"carol", "   \n", "没有从标准输入读到令牌"},
        {"carol", "secret;X=1\n", "令牌含有不允许的字符"},
        {"a|b", "tokenCarol\n", "账号名无法存入账号文件"},
        {"x-!!-y", "tokenCarol\n", "账号名无法存入账号文件"},
        {"emoji😀", "tokenCarol\n", "账号名无法存入账号文件"},
    };
    for (const BadAddCase& c : cases) {
        const auto result = run({"accounts", "add", c.name}, c.input);
        EXPECT_EQ(result.status, 2) << c.name << " " << c.input;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, Not(HasSubstr("secret")));
    }
    EXPECT_TRUE(service->requests().empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(AccountsCommand, AddForAStoredNameReplacesTheTokenAndKeepsThePassword)
{
    dir.write("data/Sign_User.dat", "alice|pw|BDUSS=tokenAlice-!!-carol|pc|BDUSS=old-!!-");
    const auto result = run({"accounts", "add", "carol"}, "tokenCarol\n");
    EXPECT_EQ(result.status, 0) << result.err;
    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenAlice");
    EXPECT_EQ(accounts[1].userName, "carol");
    EXPECT_EQ(accounts[1].password, "pc");
    EXPECT_EQ(accounts[1].bduss, "BDUSS=tokenCarol");
}

TEST_F(AccountsCommand, ListShowsEachSessionState)
{
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenGone"}, {"张三", "tokenZhang"}});
    const auto result = run({"accounts"});
    // Exit statuses as sign's: an expired session is 1.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out,
              "账号   登录状态\n"
              "alice  有效\n"
              "bob    已失效\n"
              "张三   有效\n");
    EXPECT_EQ(service->requestsTo("/").size(), 3u);

    storeAccounts({{"alice", "tokenAlice"}});
    EXPECT_EQ(run({"accounts"}).status, 0);

    endpointsOverride = "127.0.0.1:" + std::to_string(closedPort());
    const auto offline = run({"accounts", "list"});
    EXPECT_THAT(offline.out, HasSubstr("alice  无法连接"));
    EXPECT_EQ(offline.status, 3) << "the service could not be reached";
}

TEST_F(AccountsCommand, ALockedAccountIsShownAsLockedAndNeverChecked)
{
    storeAccounts({{"alice", "tokenAlice"}, {"carol", "tokenCarol"}});
    appendLockedAccount("张三");
    const auto list = run({"accounts"});
    EXPECT_EQ(list.status, 1) << list.err;
    EXPECT_EQ(list.out,
              "账号   登录状态\n"
              "alice  有效\n"
              "carol  有效\n"
              "张三   已锁定\n");

    const auto all = run({"forums"});
    EXPECT_EQ(all.status, 1);
    EXPECT_THAT(all.out, HasSubstr("alice（2 个贴吧）"));
    EXPECT_THAT(all.out, HasSubstr("carol（1 个贴吧）"));
    EXPECT_THAT(all.out, Not(HasSubstr("张三")));
    EXPECT_THAT(all.err, HasSubstr("张三已锁定！"));
    EXPECT_THAT(all.err, Not(HasSubstr("失效")));

    const auto lockedOnly = run({"forums", "张三"});
    EXPECT_EQ(lockedOnly.status, 2);
    EXPECT_THAT(lockedOnly.err, HasSubstr("张三已锁定！"));
    EXPECT_EQ(lockedOnly.out, "");

    // Only alice's and carol's sessions were checked, each with its token.
    const auto checks = service->requestsTo("/");
    EXPECT_EQ(checks.size(), 4u);
    for (const auto& check : checks)
        EXPECT_THAT(check.header("Cookie").value_or(""), ::testing::StartsWith("BDUSS=token"));

    // Adding the account again is the way out: it is stored unlocked.
    const auto added = run({"accounts", "add", "张三"}, "tokenZhang\n");
    EXPECT_EQ(added.status, 0) << added.err;
    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_FALSE(accounts[2].locked);
    EXPECT_EQ(accounts[2].bduss, "BDUSS=tokenZhang");
}

TEST_F(AccountsCommand, RemoveDropsOnlyThatAccount)
{
    storeAccounts({{"alice", "tokenAlice"}, {"carol", "tokenCarol"}});
    const auto result = run({"accounts", "remove", "alice"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "已删除账号 alice。\n");
    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].userName, "carol");
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenCarol");

    const std::string before = accountFileBytes();
    const auto missing = run({"accounts", "remove", "nobody"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("没有名为 nobody 的账号"));
    EXPECT_EQ(accountFileBytes(), before);
}

TEST_F(AccountsCommand, ForumsShowsExperienceAndLevelAsATable)
{
    storeAccounts({{"alice", "tokenAlice"}, {"carol", "tokenCarol"}});
    const auto one = run({"forums", "alice"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out,
              "alice（2 个贴吧）\n"
              "  贴吧  经验  等级\n"
              "  A1    45    3\n"
              "  李    123   5\n");

    const auto all = run({"forums"});
    EXPECT_EQ(all.status, 0);
    EXPECT_THAT(all.out, HasSubstr("alice（2 个贴吧）"));
    EXPECT_THAT(all.out, HasSubstr("carol（1 个贴吧）"));

    const auto unknown = run({"forums", "nobody"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.err, HasSubstr("没有名为 nobody 的账号"));
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
    const char* message;
};

TEST_F(AccountsCommand, BadCommandLinesGetAMessageAndANonZeroStatus)
{
    const UsageCase cases[] = {
        {{"bogus"}, 2, "未知子命令：bogus"},
        {{"sign", "--bogus"}, 2, "未知选项：--bogus"},
        {{"accounts", "--json"}, 2, "只能用于 sign 和 history 子命令"},
        {{"sign", "--data-dir", "/proc/1/dovrane-test"}, 2, "无法创建数据目录"},
    };
    for (const UsageCase& c : cases) {
        const auto result = runDovrane(c.args, env());
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.out, "");
    }
    const auto help = runDovrane({"sign", "--help"}, env());
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::StartsWith("用法：dovrane sign"));
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(AccountsCommand, AnAccountFileThatCannotBeReadIsNotTakenForAnEmptyOne)
{
    std::filesystem::create_directories(dir / "data" / "Sign_User.dat");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"accounts"}, {"forums"}, {"accounts", "add", "carol"}, {"sign"}}) {
        const auto result = run(args, "tokenCarol\n");
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_THAT(result.err, HasSubstr("无法读取账号文件 Sign_User.dat"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "Sign_User.dat"));
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(AccountsCommand, TheDefaultDataDirectoryIsMadeOwnerOnly)
{
    storeAccounts({});
    const auto result = runDovrane({"accounts"}, env());
    EXPECT_EQ(result.status, 2) << "no accounts: nothing to list " << result.err;
    const auto made = dir / "xdg" / "dovrane";
    ASSERT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(made / "Sign_User.dat"));
}

} // namespace
} // namespace dovrane::test
