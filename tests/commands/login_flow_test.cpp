// The login button's flow against the fake service.

#include "commands/login_flow.h"

#include "commands/app_test_support.h"
#include "store/account_store.h"

#include <gtest/gtest.h>

namespace dovrane::test {
namespace {

const std::string scenario = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]},
    {"user": "carol", "password": "pc", "bduss": "tokC", "captcha": true, "captcha_answer": "x7yz"}]})";

const char loginFailed[] = "登陆失败！未知错误！";

class LoginFlow : public AppFixture {
protected:
    LoginFlow() { startService(scenario); }

    void click(const std::string& user, const std::string& password, bool remember, const std::string& answer = {})
    {
        window->form = {user, password, answer.empty() ? window->form.captchaAnswer : answer, remember};
        clickLogin();
    }

    std::vector<std::string> storedNames() const
    {
        std::vector<std::string> names;
        for (const AccountEntry& account : readAccountFile(*context).accounts)
            names.push_back(account.userName);
        return names;
    }

    std::size_t logins() const { return service->requestsTo("/c/s/login").size(); }
    int slidesHome() const
    {
        int count = 0;
        for (SlideDirection slide : window->base->slides())
            count += slide == SlideDirection::hideLoginPanel ? 1 : 0;
        return count;
    }
};

TEST_F(LoginFlow, NotRememberedStoresNothingAndGoesHome)
{
    click("alice", "pa", false);
    EXPECT_EQ(context->state.loginBduss, "BDUSS=tokA");
    EXPECT_TRUE(storedNames().empty());
    EXPECT_TRUE(context->state.accounts.empty());
    EXPECT_EQ(slidesHome(), 1);
    EXPECT_TRUE(window->base->messages().empty());
}

TEST_F(LoginFlow, RememberedNewAccountIsStoredReloadedAndGoesHome)
{
    click("alice", "pa", true);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"alice"});
    ASSERT_EQ(context->state.accounts.size(), 1u);
    EXPECT_EQ(context->state.accounts[0].password, "pa");
    EXPECT_EQ(context->state.accounts[0].bduss, "BDUSS=tokA");
    EXPECT_EQ(window->base->accountList(), std::vector<std::string>{"alice"});
    EXPECT_EQ(slidesHome(), 1);
}

TEST_F(LoginFlow, RememberedKnownAccountIsUpdatedAndThePanelStays)
{
    ASSERT_TRUE(appendAccount(*context, "alice", "old password", "BDUSS=stale"));
    context->state.accounts = readAccountFile(*context).accounts;
    click("alice", "pa", true);
    const auto stored = readAccountFile(*context).accounts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].password, "pa");
    EXPECT_EQ(stored[0].bduss, "BDUSS=tokA");
    EXPECT_EQ(slidesHome(), 0);
}

struct RefusedLogin {
    const char* name;
    const char* faults; // the login's reply, when not the service's own
    std::string message;
};

void PrintTo(const RefusedLogin& refused, std::ostream* out)
{
    *out << refused.name;
}

class LoginRefused : public LoginFlow, public ::testing::WithParamInterface<RefusedLogin> { };

// The service's own reason when its reply gives one; "unknown error" only when it gives none.
TEST_P(LoginRefused, SaysWhyWhenTheReplyTellsWhy)
{
    if (*GetParam().faults) {
        ASSERT_TRUE(service->setScenario(std::string(R"({"accounts": [{"user": "alice", "password": "pa",
            "bduss": "tokA"}], "faults": [)") + GetParam().faults + "]}"));
    }
    click("alice", "wrong", true);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(storedNames().empty());
    EXPECT_EQ(slidesHome(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LoginRefused,
    ::testing::Values(
        RefusedLogin{"wrong_password", "", "登陆失败！您输入的帐号或密码有误"},
        RefusedLogin{"escaped_reason",
                     R"({"path": "/c/s/login", "action": "body",
                         "body": "{\"error_code\":\"1\",\"error_msg\":\"\\u7528\\u6237\\u540d\\u6216\\u5bc6\\u7801\\u9519\\u8bef \\\"A\\\"\"}"})",
                     "登陆失败！用户名或密码错误 \"A\""},
        RefusedLogin{"no_reason", R"({"path": "/c/s/login", "action": "body", "body": "{\"error_code\":\"110001\"}"})",
                     loginFailed},
        RefusedLogin{"empty_reason",
                     R"({"path": "/c/s/login", "action": "body", "body": "{\"error_code\":\"1\",\"error_msg\":\"\"}"})",
                     loginFailed},
        RefusedLogin{"no_reply", R"({"path": "/c/s/login", "action": "drop"})", loginFailed}),
    [](const ::testing::TestParamInfo<RefusedLogin>& param) { return std::string(param.param.name); });

TEST_F(LoginFlow, CaptchaIsAskedForThenAnswered)
{
    click("carol", "pc", true);
    EXPECT_TRUE(window->base->messages().empty());
    EXPECT_TRUE(context->state.captchaId.starts_with("captchaservice"));
    EXPECT_TRUE(window->captchaInputEnabled);
    EXPECT_TRUE(window->captchaPending());
    ASSERT_EQ(service->requestsTo("/cgi-bin/genimage").size(), 1u);
    EXPECT_EQ(service->requestsTo("/cgi-bin/genimage")[0].query, context->state.captchaId);

    click("carol", "pc", true, "X7YZ");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"carol"});
    EXPECT_FALSE(window->captchaPending());
    EXPECT_TRUE(window->form.captchaAnswer.empty());
    EXPECT_TRUE(context->state.captchaId.empty());
    EXPECT_EQ(service->requestsTo("/c/s/login").back().formField("vcode"), "X7YZ");
}

TEST_F(LoginFlow, AWrongCaptchaAnswerShowsTheNewPictureTheRefusalCarries)
{
    click("carol", "pc", true);
    const std::string first = context->state.captchaId;
    click("carol", "pc", true, "nope");
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"登陆失败！验证码输入错误"});
    // The refusal's new captcha is pending, its picture shown, the answer box empty.
    ASSERT_EQ(service->pendingCaptchas().size(), 1u);
    EXPECT_NE(context->state.captchaId, first);
    EXPECT_EQ(context->state.captchaId, service->pendingCaptchas()[0]);
    EXPECT_TRUE(window->captchaPending());
    EXPECT_TRUE(window->form.captchaAnswer.empty());
    const auto pictures = service->requestsTo("/cgi-bin/genimage");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].query, context->state.captchaId);

    // The next click answers the new captcha.
    click("carol", "pc", true, "X7YZ");
    const auto logins = service->requestsTo("/c/s/login");
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[2].formField("vcode"), "X7YZ");
    EXPECT_EQ(logins[2].formField("vcode_md5"), pictures[1].query);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"carol"});
    EXPECT_FALSE(window->captchaPending());
}

TEST_F(LoginFlow, ACaptchaReplyThatIsNoPictureLeavesNoStaleCaptcha)
{
    ASSERT_TRUE(service->setScenario(R"({"accounts": [
        {"user": "carol", "password": "pc", "bduss": "tokC", "captcha": true}],
        "faults": [{"path": "/cgi-bin/genimage", "action": "body", "body": "<html>busy</html>"}]})"));
    click("carol", "pc", true);
    EXPECT_FALSE(window->captchaPending());
    EXPECT_EQ(countEvents("captchaRefused"), 1);
    // The next click is a fresh login without the captcha nobody saw.
    click("carol", "pc", true, "abcd");
    EXPECT_FALSE(service->requestsTo("/c/s/login").back().formField("vcode").has_value());
}

TEST_F(LoginFlow, AClickDuringALoginDoesNothing)
{
    ASSERT_TRUE(service->setScenario(R"({"accounts": [
        {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]}],
        "faults": [{"path": "/c/s/login", "action": "delay", "ms": 400, "count": 1}]})"));
    window->form = {"alice", "pa", {}, true};
    // Clicked again while the first login's request is under way.
    submitLogin(context, work, window->loginForm(), false, answerTo(window));
    ASSERT_TRUE(eventually([&] { return logins() == 1u; }));
    submitLogin(context, work, window->loginForm(), false, answerTo(window));
    settle();
    EXPECT_EQ(logins(), 1u);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"alice"});
    EXPECT_FALSE(context->state.loginActive);
    clickLogin();
    EXPECT_EQ(logins(), 2u) << "a click after the login ended works again";
    EXPECT_EQ(storedNames(), std::vector<std::string>{"alice"});
}

TEST(FindAccount, FirstExactMatch)
{
    const std::vector<AccountEntry> accounts = {{"a", "1", "x"}, {"b", "2", "y"}, {"b", "3", "z"}};
    ASSERT_NE(findAccount(accounts, "b"), nullptr);
    EXPECT_EQ(findAccount(accounts, "b")->password, "2");
    EXPECT_EQ(findAccount(accounts, "B"), nullptr);
    EXPECT_EQ(findAccount(accounts, ""), nullptr);
}

} // namespace
} // namespace dovrane::test
