#include "http/web_request.h"

#include <gtest/gtest.h>

namespace dovrane {
namespace {

struct UrlCase {
    const char* url;
    const char* host;
    const char* path;
    int port;
};

class UrlPartsTest : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlPartsTest, SplitsTheUrl)
{
    const UrlCase& c = GetParam();
    EXPECT_EQ(urlHost(c.url), c.host);
    EXPECT_EQ(urlPath(c.url), c.path);
    EXPECT_EQ(urlPort(c.url), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlPartsTest,
    ::testing::Values(UrlCase{"http://example.com", "example.com", "/", 80},
                      UrlCase{"http://example.com/", "example.com", "/", 80},
                      UrlCase{"http://WWW.Example.COM:8080/a/b?x=1&y=2", "www.example.com", "/a/b?x=1&y=2",
                              8080},
                      UrlCase{"http://127.0.0.1:5000/dc/common/tbs", "127.0.0.1", "/dc/common/tbs", 5000},
                      // Only the exact-case schemes are removed, so a capitalised one is
                      // taken for the host.
                      UrlCase{"HTTP://host:81/p", "http", "//host:81/p", 81},
                      // The port of a secure URL is not read here: the engine uses 443.
                      UrlCase{"https://secure.example.com:8443/x", "secure.example.com", "/x", 0},
                      UrlCase{"http://host/?frompc=1&&device=mobile&bd_page_type=0&pu=&init=middle", "host",
                              "/?frompc=1&&device=mobile&bd_page_type=0&pu=&init=middle", 80},
                      // A "/" inside the query still begins the path after the host.
                      UrlCase{"http://host/f?u=http://other/x", "host", "/f?u=http://other/x", 80},
                      UrlCase{"host.example:99/z", "host.example", "/z", 99}));

TEST(UrlPartsTest, PathIsFoundAfterTheHostWhateverItsCase)
{
    EXPECT_EQ(urlPath("http://Abc.Example/Path/Here"), "/Path/Here");
}

TEST(TextBeforeTest, GivesTheTextBeforeTheFirstDelimiter)
{
    EXPECT_EQ(textBefore("name=value; path=/", ";"), "name=value");
    EXPECT_EQ(textBefore("a;b;c", ";"), "a");
    EXPECT_EQ(textBefore(";a", ";"), "");
    EXPECT_EQ(textBefore("no delimiter", ";"), "");
    EXPECT_EQ(textBefore("Case", "c"), ""); // exact case
    EXPECT_EQ(textBefore("abcXYZ", "XY"), "abc");
}

} // namespace
} // namespace dovrane
