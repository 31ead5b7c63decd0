// Each channel's request against a receiver that checks it as the service
// documents it; mail through a real SMTP server with STARTTLS and a login;
// the bound, the retries and the failures.

#include "notify/channel_send.h"
#include "receivers.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

namespace dovrane {
namespace {

using test::JsonValue;
using test::Receivers;

// A notice with Chinese text, quotes, a line break and characters that need
// escaping in JSON, forms and mail headers.
const Notice chineseNotice{"Dovrane：签到未完成 \"测试\"", "账号 张三：失败 2 个\n  失败：某吧（错误码 340011）&a=b+c%"};

class ChannelSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receivers.started());
        options.endpoints = notifyEndpointsAt(receivers.httpBase());
        options.caFile = receivers.caFile();
        options.firstBackOff = std::chrono::milliseconds(50);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(receivers.httpPort()); }
    std::string mailUrl(int port, const std::string& password) const
    {
        // The user is an address: its '@' and the password's are escaped.
        return "mailtos://robot%40example.test:" + escaped(password) + "@127.0.0.1:" + std::to_string(port)
            + "/ann@example.org?from=robot@example.test";
    }
    static std::string escaped(const std::string& text)
    {
        std::string out;
        for (const char c : text) {
            if (c == '@')
                out += "%40";
            else if (c == ':')
                out += "%3A";
            else
                out += c;
        }
        return out;
    }

    Receivers receivers;
    SendOptions options;
};

struct HttpCase {
    const char* service;
    std::string url; // "HOST" stands for the receiver's host:port
    const char* token; // where the receiver saw the channel's token ("" when none)
};

TEST_F(ChannelSend, EveryHttpSchemeArrivesAsItsServiceDocumentsIt)
{
    const std::vector<HttpCase> cases = {
        {"ntfy", "ntfy://HOST/alerts", ""},
        {"ntfy", "ntfy://cloudtopic", ""},
        {"gotify", "gotify://HOST/AppToken12345", "AppToken12345"},
        {"gotify", "gotify://HOST/sub/dir/AppToken67890", "AppToken67890"},
        {"telegram", "tgram://123456789:AAbbCCdd-eeFF/-100200300", "123456789:AAbbCCdd-eeFF"},
        {"bark", "bark://HOST/DeviceKey12345", "DeviceKey12345"},
        {"pushplus", "pushplus://0123456789abcdef", "0123456789abcdef"},
        {"serverchan", "schan://SCT12345ABCDE", "SCT12345ABCDE"},
        {"json", "json://HOST/hook", ""},
    };
    const std::string title = gbkToUtf8(chineseNotice.title);
    const std::string body = gbkToUtf8(chineseNotice.body);
    for (HttpCase c : cases) {
        receivers.clear();
        if (const std::size_t at = c.url.find("HOST"); at != std::string::npos)
            c.url.replace(at, 4, host());
        const ChannelResult result = sendToChannel(c.url, {chineseNotice}, options);
        EXPECT_TRUE(result.ok()) << c.url << ": " << result.detail;
        EXPECT_EQ(result.attempts, 1) << c.url;
        const std::vector<JsonValue> got = receivers.waitFor(1);
        ASSERT_EQ(got.size(), 1u) << c.url;
        const JsonValue& entry = got[0];
        EXPECT_EQ(entry.text("service"), c.service) << c.url;
        EXPECT_TRUE(entry.find("ok")->boolean) << c.url << " problems in the request";
        EXPECT_EQ(entry.text("token"), c.token) << c.url;
        if (std::string(c.service) == "telegram") {
            EXPECT_EQ(entry.text("message"), title + "\n" + body);
            EXPECT_EQ(entry.text("chat"), "-100200300");
        } else {
            EXPECT_EQ(entry.text("title"), title) << c.url;
            EXPECT_EQ(entry.text("message"), body) << c.url;
        }
    }
}

TEST_F(ChannelSend, NtfyTopicsAuthAndJsonHeaders)
{
    ASSERT_TRUE(sendToChannel("ntfy://bob:pw%40x@" + host() + "/one/two", {chineseNotice}, options).ok());
    std::vector<JsonValue> got = receivers.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text("topic"), "one");
    EXPECT_EQ(got[1].text("topic"), "two");
    EXPECT_EQ(got[0].text("authorization"), "Basic Ym9iOnB3QHg="); // bob:pw@x

    receivers.clear();
    ASSERT_TRUE(sendToChannel("ntfy://" + host() + "/t?token=tk_secret", {chineseNotice}, options).ok());
    got = receivers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text("authorization"), "Bearer tk_secret");

    receivers.clear();
    ASSERT_TRUE(sendToChannel("json://" + host() + "/hook?+X-Token=abc%20def", {chineseNotice}, options).ok());
    got = receivers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text("x-token"), "abc def");
}

TEST_F(ChannelSend, MailWithStartTlsAndEachLoginMechanism)
{
    const std::pair<int, const char*> servers[] = {{receivers.smtpLoginPort(), "LOGIN"},
                                                   {receivers.smtpPlainPort(), "PLAIN"}};
    for (const auto& [port, mechanism] : servers) {
        receivers.clear();
        const ChannelResult result
            = sendToChannel(mailUrl(port, receivers.smtpPassword()), {chineseNotice}, options);
        EXPECT_TRUE(result.ok()) << mechanism << ": " << result.detail;
        const std::vector<JsonValue> got = receivers.waitFor(1);
        ASSERT_EQ(got.size(), 1u) << mechanism;
        EXPECT_EQ(got[0].text("service"), "mail");
        EXPECT_TRUE(got[0].find("ok")->boolean) << got[0].text("raw");
        EXPECT_TRUE(got[0].find("tls")->boolean);
        EXPECT_EQ(got[0].text("mechanism"), mechanism);
        EXPECT_EQ(got[0].text("title"), gbkToUtf8(chineseNotice.title));
        EXPECT_EQ(got[0].text("message"), gbkToUtf8(chineseNotice.body));
        EXPECT_EQ(got[0].text("from"), "robot@example.test");
        ASSERT_EQ(got[0].find("to")->array.size(), 1u);
        EXPECT_EQ(got[0].find("to")->array[0].string, "ann@example.org");
        EXPECT_EQ(got[0].text("raw").find(receivers.smtpPassword()), std::string::npos);
    }
}

TEST_F(ChannelSend, MailFailuresSayWhy)
{
    // A wrong password: refused at once, not tried again.
    ChannelResult result = sendToChannel(mailUrl(receivers.smtpLoginPort(), "wrong-password"), {chineseNotice}, options);
    EXPECT_EQ(result.failure, SendFailure::loginDenied) << result.detail;
    EXPECT_EQ(result.attempts, 1);
    EXPECT_EQ(result.detail.find("wrong-password"), std::string::npos);
    EXPECT_TRUE(receivers.received().size() <= 1 && (receivers.received().empty()
                                                     || receivers.received()[0].text("service") == "mail-auth"));

    // The server's certificate from a CA the sender does not trust.
    SendOptions untrusting = options;
    untrusting.caFile = std::string(DOVRANE_TESTS_DIR) + "/notify/receivers.py"; // no certificate in it
    result = sendToChannel(mailUrl(receivers.smtpLoginPort(), receivers.smtpPassword()), {chineseNotice}, untrusting);
    EXPECT_EQ(result.failure, SendFailure::tls) << result.detail;

    // mailto:// never sends the password in the clear: this server wants STARTTLS first.
    result = sendToChannel("mailto://robot%40example.test:" + escaped(receivers.smtpPassword()) + "@127.0.0.1:"
                               + std::to_string(receivers.smtpLoginPort()),
                           {chineseNotice}, options);
    EXPECT_FALSE(result.ok());
}

TEST_F(ChannelSend, HangingChannelIsCutOffAtItsBound)
{
    options.bound = std::chrono::milliseconds(1500);
    const auto started = std::chrono::steady_clock::now();
    const ChannelResult result = sendToChannel("json://" + host() + "/hang", {chineseNotice}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.failure, SendFailure::timedOut);
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST_F(ChannelSend, PassingFailuresAreTriedAgainLastingOnesAreNot)
{
    ChannelResult result = sendToChannel("json://" + host() + "/flaky/2", {chineseNotice}, options);
    EXPECT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.attempts, 3);

    receivers.clear();
    result = sendToChannel("json://" + host() + "/flaky/5", {chineseNotice}, options);
    EXPECT_EQ(result.failure, SendFailure::rejected);
    EXPECT_EQ(result.httpStatus, 503);
    EXPECT_EQ(result.attempts, options.maxAttempts);

    result = sendToChannel("json://" + host() + "/status/401", {chineseNotice}, options);
    EXPECT_EQ(result.failure, SendFailure::rejected);
    EXPECT_EQ(result.attempts, 1);

    // Gotify with a wrong token answers 401; the token stays out of the error.
    result = sendToChannel("gotify://" + host() + "/wrong-token", {chineseNotice}, options);
    EXPECT_EQ(result.failure, SendFailure::rejected);
    EXPECT_EQ(result.detail.find("wrong-token"), std::string::npos);

    // Nobody listens: tried again until the attempts are used up.
    result = sendToChannel("json://127.0.0.1:1/hook", {chineseNotice}, options);
    EXPECT_EQ(result.failure, SendFailure::unreachable);
    EXPECT_EQ(result.attempts, options.maxAttempts);
}

TEST_F(ChannelSend, AllChannelsAtOnceTakeAboutOneBound)
{
    options.bound = std::chrono::milliseconds(1500);
    const std::vector<std::string> urls = {"json://" + host() + "/hang", "json://" + host() + "/hang",
                                           "json://" + host() + "/hook"};
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ChannelResult> results
        = sendToChannels(urls, std::vector<std::vector<Notice>>(3, {chineseNotice}), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].failure, SendFailure::timedOut);
    EXPECT_EQ(results[1].failure, SendFailure::timedOut);
    EXPECT_TRUE(results[2].ok());
}

} // namespace
} // namespace dovrane
