// Channel URLs as Apprise writes them, and their masked form.

#include "notify/channel_url.h"

#include <gtest/gtest.h>

namespace dovrane {
namespace {

struct UrlCase {
    const char* url;
    ChannelKind kind;
    bool secure;
    const char* user;
    const char* password;
    const char* host;
    int port;
    std::vector<std::string> path;
};

class ChannelUrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ChannelUrlParse, ReadsEveryPart)
{
    const UrlCase& c = GetParam();
    const ParsedChannel parsed = parseChannelUrl(c.url);
    ASSERT_TRUE(parsed.url) << c.url << " error " << static_cast<int>(parsed.error);
    EXPECT_EQ(parsed.url->kind, c.kind);
    EXPECT_EQ(parsed.url->secure, c.secure);
    EXPECT_EQ(parsed.url->user, c.user);
    EXPECT_EQ(parsed.url->password, c.password);
    EXPECT_EQ(parsed.url->host, c.host);
    EXPECT_EQ(parsed.url->port, c.port);
    EXPECT_EQ(parsed.url->path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ChannelUrlParse,
    ::testing::Values(
        UrlCase{"mailto://bob:secret@example.com", ChannelKind::mail, false, "bob", "secret", "example.com", 0, {}},
        UrlCase{"mailtos://bob%40example.com:p%40ss%3Aword@smtp.example.com:2525/ann@example.org",
                ChannelKind::mail, true, "bob@example.com", "p@ss:word", "smtp.example.com", 2525, {"ann@example.org"}},
        UrlCase{"ntfy://mytopic", ChannelKind::ntfy, false, "", "", "mytopic", 0, {}},
        UrlCase{"ntfys://user:pw@ntfy.example.com:8443/alerts/more", ChannelKind::ntfy, true, "user", "pw",
                "ntfy.example.com", 8443, {"alerts", "more"}},
        UrlCase{"gotify://push.example.com/sub/path/AbCdEf123", ChannelKind::gotify, false, "", "",
                "push.example.com", 0, {"sub", "path", "AbCdEf123"}},
        UrlCase{"gotifys://[::1]:8080/tok", ChannelKind::gotify, true, "", "", "[::1]", 8080, {"tok"}},
        UrlCase{"tgram://123456789:AAbbCCdd-eeFF/-100200300/42", ChannelKind::telegram, true, "", "", "", 0,
                {"-100200300", "42"}},
        UrlCase{"barks://api.day.app/DeviceKey12345", ChannelKind::bark, true, "", "", "api.day.app", 0,
                {"DeviceKey12345"}},
        UrlCase{"pushplus://0123456789abcdef", ChannelKind::pushPlus, true, "", "", "0123456789abcdef", 0, {}},
        UrlCase{"schan://SCT12345ABCDE", ChannelKind::serverChan, true, "", "", "SCT12345ABCDE", 0, {}},
        UrlCase{"JSON://user:pw@127.0.0.1:8080/a%20b/c?+X-Token=abc", ChannelKind::json, false, "user", "pw",
                "127.0.0.1", 8080, {"a b", "c"}}));

TEST(ChannelUrl, TelegramTokenIsTheWholeAuthority)
{
    const ParsedChannel parsed = parseChannelUrl("tgram://123456789:AAbbCCdd-eeFF/-100200300");
    ASSERT_TRUE(parsed.url);
    EXPECT_EQ(parsed.url->authority, "123456789:AAbbCCdd-eeFF");
}

TEST(ChannelUrl, QueryKeepsHeaderNamesAndLowersTheRest)
{
    const ParsedChannel parsed = parseChannelUrl("json://host/?+X-Token=a%2Bb&Method=PUT&to=x+y");
    ASSERT_TRUE(parsed.url);
    EXPECT_EQ(parsed.url->query.at("+X-Token"), "a+b");
    EXPECT_EQ(parsed.url->query.at("method"), "PUT");
    EXPECT_EQ(parsed.url->query.at("to"), "x y");
}

TEST(ChannelUrl, RefusesWhatIsNoChannel)
{
    const std::pair<const char*, ChannelUrlError> cases[] = {
        {"", ChannelUrlError::noScheme},
        {"example.com", ChannelUrlError::noScheme},
        {"discord://a/b", ChannelUrlError::unknownScheme},
        {"http://example.com", ChannelUrlError::unknownScheme},
        {"json://host:99999/", ChannelUrlError::badPort},
        {"json://host:abc/", ChannelUrlError::badPort},
        {"json://host:/", ChannelUrlError::badPort},
        {"gotify://host", ChannelUrlError::missingPart},
        {"tgram://123:abc", ChannelUrlError::missingPart},
        {"bark://host", ChannelUrlError::missingPart},
        {"mailto://example.com", ChannelUrlError::missingPart},
        {"pushplus://", ChannelUrlError::missingPart},
        {"json://ho st/", ChannelUrlError::badCharacter},
        {"json://host/\xe4\xb8\xad", ChannelUrlError::badCharacter},
    };
    for (const auto& [url, error] : cases) {
        const ParsedChannel parsed = parseChannelUrl(url);
        EXPECT_FALSE(parsed.url) << url;
        EXPECT_EQ(parsed.error, error) << url;
    }
}

TEST(ChannelUrl, MaskedFormHidesEverySecret)
{
    const std::pair<const char*, const char*> cases[] = {
        {"mailtos://bob:LongPassword99@smtp.example.com:587?to=ann@example.org",
         "mailtos://bob:L...9@smtp.example.com:587?to=ann@example.org"},
        {"ntfys://ntfy.example.com/alerts?token=tk_abcdefghijkl", "ntfys://ntfy.example.com/alerts?token=t...l"},
        {"gotify://push.example.com/sub/AbCdEf123456", "gotify://push.example.com/sub/A...6"},
        {"tgram://123456789:AAbbCCdd-eeFF/-100200300", "tgram://123456789:A...F/-100200300"},
        {"bark://api.day.app/DeviceKey12345", "bark://api.day.app/D...5"},
        {"pushplus://0123456789abcdef", "pushplus://0...f"},
        {"schan://SCT12345ABCDE", "schan://S...E"},
        {"json://u:short@host/hook?+Authorization=Bearer%20xyz123456", "json://u:****@host/hook?%2BAuthorization=B...6"},
    };
    for (const auto& [url, expected] : cases) {
        const std::string masked = maskedChannelUrl(url);
        EXPECT_EQ(masked, expected) << url;
        const ParsedChannel parsed = parseChannelUrl(url);
        ASSERT_TRUE(parsed.url);
        const std::vector<std::string> secrets = channelSecrets(*parsed.url);
        EXPECT_FALSE(secrets.empty()) << url;
        for (const std::string& secret : secrets)
            EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
    }
    EXPECT_EQ(maskedChannelUrl("weird://secret-token-here"), "weird://****");
}

} // namespace
} // namespace dovrane
