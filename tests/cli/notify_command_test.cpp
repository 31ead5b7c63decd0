// `dovrane notify` and the notices of `dovrane sign`: the real program, its
// channels at local receivers (tests/notify/receivers.py), the forum service
// faked.

#include "cli_fixture.h"
#include "notify/receivers.h"
#include "support/mini_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t hourMillis = 3600 * 1000;
constexpr std::int64_t dayMillis = 24 * hourMillis;
constexpr std::int64_t noon = 1797393600000; // 2026-12-16 12:00 China time

class NotifyCommand : public CliTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receivers.started());
        extraEnv["DOVRANE_TEST_NOTIFY_ENDPOINTS"] = "127.0.0.1:" + std::to_string(receivers.httpPort());
        extraEnv["DOVRANE_TEST_CA_FILE"] = receivers.caFile();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(receivers.httpPort()); }
    std::string mailUrl(const std::string& password) const
    {
        std::string escaped;
        for (const char c : password)
            escaped += c == '@' ? std::string("%40") : c == ':' ? std::string("%3A") : std::string(1, c);
        return "mailtos://robot%40example.test:" + escaped + "@127.0.0.1:" + std::to_string(receivers.smtpLoginPort())
            + "?to=ann@example.org";
    }
    void add(const std::string& url, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {"notify", "add"};
        args.insert(args.end(), options.begin(), options.end());
        const auto result = run(args, url + "\n");
        ASSERT_EQ(result.status, 0) << result.err;
    }
    static void expectNoneOf(const std::string& text, const std::vector<std::string>& secrets)
    {
        for (const std::string& secret : secrets)
            EXPECT_THAT(text, Not(HasSubstr(secret)));
    }

    Receivers receivers;
};

TEST_F(NotifyCommand, AddListRemoveNeverShowOrStoreASecret)
{
    const std::vector<std::string> secrets = {"AAbbCCdd-eeFF-secret", "GotifyToken123", "MailPassw0rd!",
                                              "SCT12345ABCDEsecret"};
    add("tgram://123456789:AAbbCCdd-eeFF-secret/-100200300");
    add("gotifys://push.example.com/GotifyToken123", {"--on", "always"});
    add("mailtos://bob:MailPassw0rd!@smtp.example.com", {"--on=daily"});
    // Given on the command line it works, with a word on where it stays.
    auto result = run({"notify", "add", "schan://SCT12345ABCDEsecret"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("shell 历史"));
    EXPECT_THAT(result.out, HasSubstr("已添加：4. [failures] schan://S...t"));

    result = run({"notify", "list"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1. [failures] tgram://123456789:A...t/-100200300\n"
                          "2. [always] gotifys://push.example.com/G...3\n"
                          "3. [daily] mailtos://bob:M...!@smtp.example.com\n"
                          "4. [failures] schan://S...t\n");
    expectNoneOf(result.out + result.err, secrets);

    const std::string file = dataDir() + "/Sign_Notify.dat";
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const std::string bytes = readFileBytes(file);
    expectNoneOf(bytes, secrets);
    expectNoneOf(bytes, {"tgram", "gotify", "mailtos", "schan", "push.example.com"});

    result = run({"notify", "remove", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "已删除：2. [always] gotifys://push.example.com/G...3\n");
    result = run({"notify"});
    EXPECT_THAT(result.out, HasSubstr("2. [daily] mailtos://"));
    EXPECT_EQ(run({"notify", "remove", "9"}).status, 1);
}

TEST_F(NotifyCommand, RefusesWhatIsNoChannel)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"discord://a/b", "不支持的协议"},
        {"gotify://host-without-token", "缺少"},
        {"notaurl", "不是通道地址"},
        {"ntfy://topic with spaces", "空白"},
    };
    for (const auto& [url, why] : cases) {
        const auto result = run({"notify", "add"}, url + "\n");
        EXPECT_EQ(result.status, 2) << url;
        EXPECT_THAT(result.err, HasSubstr(why)) << url;
    }
    EXPECT_EQ(run({"notify", "add", "--on", "weekly"}, "ntfy://t\n").status, 2);
    EXPECT_EQ(run({"notify", "list", "--on", "always"}).status, 2);
    EXPECT_EQ(run({"notify", "frobnicate"}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(dataDir() + "/Sign_Notify.dat"));
}

TEST_F(NotifyCommand, TestSendsNowAndSaysWhatBecameOfEachChannel)
{
    add("json://" + host() + "/hook");
    add(mailUrl("wrong-password"));
    add(mailUrl(receivers.smtpPassword()));
    auto result = run({"notify", "test"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("1. json://" + host() + "/hook：已送达\n"));
    EXPECT_THAT(result.out, HasSubstr("2. mailtos://robot@example.test:w...d@127.0.0.1:"));
    EXPECT_THAT(result.out, HasSubstr("：服务器拒绝了用户名或密码"));
    EXPECT_THAT(result.out, HasSubstr("3. mailtos://robot@example.test:p...p@127.0.0.1:"));
    expectNoneOf(result.out + result.err, {receivers.smtpPassword(), "wrong-password"});

    std::vector<JsonValue> got = receivers.received();
    int mails = 0;
    int hooks = 0;
    for (const JsonValue& entry : got) {
        if (entry.text("service") == "mail") {
            ++mails;
            EXPECT_EQ(entry.text("title"), "Dovrane：测试通知");
            EXPECT_THAT(entry.text("message"), HasSubstr("测试通知"));
            EXPECT_EQ(entry.find("to")->array.at(0).string, "ann@example.org");
        }
        if (entry.text("service") == "json")
            ++hooks;
    }
    EXPECT_EQ(mails, 1);
    EXPECT_EQ(hooks, 1);

    receivers.clear();
    result = run({"notify", "test", "1"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "1. json://" + host() + "/hook：已送达\n");
    EXPECT_EQ(receivers.received().size(), 1u);
}

TEST_F(NotifyCommand, AnIncompleteRunReachesEveryChannelWithoutASecret)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "merged"]},
                                   {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}],
                     "sign_errors": [{"forum": "merged", "code": "340006"}]})");
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenBob"}});
    add("json://" + host() + "/hook");
    add("ntfy://" + host() + "/alerts?token=tk_ntfy_secret");
    add("bark://" + host() + "/BarkDeviceKey99", {"--on", "daily"});

    const auto result = run({"sign", "--json"});
    EXPECT_EQ(result.status, 1) << result.err;
    const auto json = parseJson(result.out);
    ASSERT_TRUE(json) << result.out;
    const JsonValue* notified = json->find("notified");
    ASSERT_TRUE(notified);
    ASSERT_EQ(notified->array.size(), 2u) << result.out; // the daily channel had nothing today
    for (const JsonValue& channel : notified->array) {
        EXPECT_TRUE(channel.find("ok")->boolean);
        EXPECT_EQ(channel.find("error")->type, JsonValue::Type::null);
    }
    EXPECT_EQ(notified->array[1].text("channel"), "ntfy://" + host() + "/alerts?token=t...t");

    const std::vector<JsonValue> got = receivers.received();
    ASSERT_EQ(got.size(), 2u);
    for (const JsonValue& entry : got) {
        EXPECT_TRUE(entry.find("ok")->boolean);
        EXPECT_EQ(entry.text("title"), "Dovrane：签到未完成");
        const std::string message = entry.text("message");
        EXPECT_THAT(message, HasSubstr("账号 alice：签到 1 个，已签 0 个，失败 1 个，跳过 0 个"));
        EXPECT_THAT(message, HasSubstr("merged吧（错误码 340006）"));
        EXPECT_THAT(message, HasSubstr("账号 bob：签到 1 个"));
        expectNoneOf(message + entry.text("title"),
                     {"tokenAlice", "tokenBob", "BDUSS", "tbs", "tk_ntfy_secret", "BarkDeviceKey99"});
    }
    expectNoneOf(result.out + result.err, {"tokenAlice", "tokenBob", "tk_ntfy_secret", "BarkDeviceKey99"});
}

TEST_F(NotifyCommand, ADeadSessionIsToldOnceAgainAfterAWeekAndWhenItIsBack)
{
    const std::string dead = R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"],
                                              "session_valid": false},
                                             {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}]})";
    startService(dead);
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenBob"}});
    add("json://" + host() + "/one");
    add("json://" + host() + "/two", {"--on", "always"});

    const auto deadNotices = [&] {
        int count = 0;
        for (const JsonValue& entry : receivers.received())
            count += entry.text("title") == "Dovrane：账号登录已失效";
        return count;
    };
    testNow = std::to_string(noon);
    auto result = run({"sign"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(deadNotices(), 2); // one per channel
    for (const JsonValue& entry : receivers.received()) {
        if (entry.text("title") == "Dovrane：账号登录已失效") {
            EXPECT_THAT(entry.text("message"), HasSubstr("账号 alice 的登录已失效"));
            EXPECT_THAT(entry.text("message"), HasSubstr("dovrane accounts add alice"));
        }
    }
    // The failures channel heard nothing else: the dead session was the only shortfall.
    EXPECT_EQ(receivers.received().size(), 3u);

    receivers.clear();
    testNow = std::to_string(noon + hourMillis);
    EXPECT_EQ(run({"sign"}).status, 1);
    EXPECT_EQ(deadNotices(), 0);

    receivers.clear();
    testNow = std::to_string(noon + 7 * dayMillis + 60000);
    EXPECT_EQ(run({"sign"}).status, 1);
    EXPECT_EQ(deadNotices(), 2);

    receivers.clear();
    ASSERT_TRUE(service->setScenario(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]},
                                                    {"user": "bob", "bduss": "tokenBob", "forums": ["B1"]}]})"));
    testNow = std::to_string(noon + 8 * dayMillis);
    EXPECT_EQ(run({"sign"}).status, 0);
    int alive = 0;
    for (const JsonValue& entry : receivers.received())
        alive += entry.text("title") == "Dovrane：账号已恢复";
    EXPECT_EQ(alive, 2);
}

TEST_F(NotifyCommand, AHangingChannelNeitherChangesTheStatusNorHoldsTheRunPastItsBound)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    add("json://" + host() + "/hang", {"--on", "always"});
    add("json://127.0.0.1:" + std::to_string(closedPort()) + "/refused", {"--on", "always"});
    add("json://" + host() + "/hook", {"--on", "always"});

    const auto started = std::chrono::steady_clock::now();
    const auto result = run({"sign", "--json"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_THAT(result.err, HasSubstr("/hang 发送失败：超时"));
    EXPECT_THAT(result.err, HasSubstr("/refused 发送失败：无法连接"));
    const auto json = parseJson(result.out);
    ASSERT_TRUE(json) << result.out;
    const auto& notified = json->find("notified")->array;
    ASSERT_EQ(notified.size(), 3u);
    EXPECT_FALSE(notified[0].find("ok")->boolean);
    EXPECT_FALSE(notified[1].find("ok")->boolean);
    EXPECT_TRUE(notified[2].find("ok")->boolean);
    EXPECT_THAT(notified[0].text("error"), HasSubstr("超时"));
    EXPECT_EQ(receivers.received().size(), 1u);
}

} // namespace
} // namespace dovrane::test
