#include "http/fetch_page.h"
#include "support/fake_forum_service.h"
#include "support/fake_service_suite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dovrane {
namespace {

using test::FakeForumService;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The GBK bytes of the timeout message, as Python's codec gives them.
const std::string timeoutMessageGbk = fromHex(
    "b3accab1b7b5bbd8a3acd6b8b6a8cdf8d5beb2bbc4dcb7c3cecaa3acbbf2d5dfc4e3b5c4cdf8c2e7b3f6cfd6cecacce2a3acc4e3"
    "bfc9d2d4b0d1b2cecafdd6d0b5c4a3a2b3accab1b7b5bbd8a3a2b5c4d6b5c9e8d6c3b3a4d2bbd0a9a1a3");

class FetchPageTest : public test::FakeServiceSuite { };

TEST(FetchTimeoutMessageTest, IsTheGbkText)
{
    EXPECT_EQ(std::string(fetchTimeoutMessage), timeoutMessageGbk);
}

TEST_F(FetchPageTest, UrlWithoutSchemeGetsHttpWrittenBack)
{
    std::string url = service->host() + "/test/echo/noscheme";
    const std::string body = fetchPage(url);
    EXPECT_EQ(url, "http://" + service->host() + "/test/echo/noscheme");
    EXPECT_THAT(body, StartsWith("GET /test/echo/noscheme HTTP/1.1\r\n"));
}

TEST_F(FetchPageTest, SchemeInCapitalsIsNotRecognised)
{
    // Through the fake as a proxy, so the odd host is never looked up.
    std::string url = "HTTP://" + service->host() + "/x";
    FetchOptions options;
    options.proxy = service->host();
    fetchPage(url, options);
    EXPECT_EQ(url, "http://HTTP://" + service->host() + "/x");
}

TEST_F(FetchPageTest, SchemesInExactCaseAreKept)
{
    std::string url = service->url("/test/echo");
    fetchPage(url);
    EXPECT_EQ(url, service->url("/test/echo"));
}

TEST_F(FetchPageTest, BlankUrlMakesNoRequest)
{
    for (const std::string original : {"", "   "}) {
        std::string url = original;
        EXPECT_EQ(fetchPage(url), "");
        EXPECT_EQ(url, original);
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(FetchPageTest, PostWithCookieText)
{
    std::string url = service->url("/test/echo/post");
    FetchOptions options;
    options.method = 1;
    options.postData = "BDUSS=abc&kw=%61";
    options.cookies = "BDUSS=abc;";
    fetchPage(url, options);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "BDUSS=abc&kw=%61");
    EXPECT_EQ(requests[0].header("Cookie"), "BDUSS=abc;");
}

TEST_F(FetchPageTest, OtherMethodValuesSendAGet)
{
    std::string url = service->url("/test/echo");
    FetchOptions options;
    options.method = 2;
    options.postData = "ignored";
    fetchPage(url, options);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(FetchPageTest, OutArgumentsAreWrittenWhenTheRequestFinishesInTime)
{
    std::string url = service->url("/test/set-cookie?c=k%3Dv%3B%20Path%3D%2Fnowhere");
    std::string headers = "old";
    std::string cookies = "old";
    FetchOptions options;
    options.responseHeaders = &headers;
    options.receivedCookies = &cookies;
    options.cookies = "X=0";
    EXPECT_EQ(fetchPage(url, options), "cookies set");
    EXPECT_THAT(headers, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(headers, HasSubstr("Set-Cookie: k=v; Path=/nowhere\r\n"));
    EXPECT_EQ(cookies, "k=v;");
}

TEST_F(FetchPageTest, LateReplyGivesTheTimeoutMessageAndLeavesOutArgumentsAlone)
{
    std::string url = service->url("/test/slow?ms=2500");
    std::string headers = "old headers";
    std::string cookies = "old cookies";
    FetchOptions options;
    options.timeoutSeconds = 1;
    options.responseHeaders = &headers;
    options.receivedCookies = &cookies;
    EXPECT_EQ(fetchPage(url, options), timeoutMessageGbk);
    EXPECT_EQ(headers, "old headers");
    EXPECT_EQ(cookies, "old cookies");
}

TEST_F(FetchPageTest, LimitOfZeroTimesOutEvenForAQuickServer)
{
    std::string url = service->url("/test/echo");
    std::string headers = "old";
    FetchOptions options;
    options.timeoutSeconds = 0;
    options.responseHeaders = &headers;
    EXPECT_EQ(fetchPage(url, options), timeoutMessageGbk);
    EXPECT_EQ(headers, "old");
}

TEST_F(FetchPageTest, Utf8BodyIsReturnedAsGbkUpToItsFirstZeroByte)
{
    // "中文" in UTF-8, a zero byte, then "x".
    std::string url = service->url("/test/bytes?hex=e4b8ade6968700"
                                   "78");
    FetchOptions options;
    options.bodyEncoding = utf8;
    EXPECT_EQ(fetchPage(url, options), fromHex("d6d0cec4"));
}

TEST_F(FetchPageTest, Big5BodyIsReturnedAsSimplifiedGbk)
{
    // "電腦" in Big5 gives "电脑" in GBK.
    std::string url = service->url("/test/bytes?hex=b971b8a3");
    FetchOptions options;
    options.bodyEncoding = big5;
    EXPECT_EQ(fetchPage(url, options), fromHex("b5e7c4d4"));
}

TEST_F(FetchPageTest, BodyAsReceivedKeepsEveryByte)
{
    std::string url = service->url("/test/bytes?hex=00ff0041e4b8ad");
    EXPECT_EQ(fetchPage(url), fromHex("00ff0041e4b8ad"));
}

TEST_F(FetchPageTest, RedirectsFollowTheOption)
{
    std::string url = service->url("/test/redirect?to=%2Ftest%2Fecho%2Fdone");
    EXPECT_THAT(fetchPage(url), StartsWith("GET /test/echo/done HTTP/1.1"));
    FetchOptions options;
    options.followRedirects = false;
    EXPECT_EQ(fetchPage(url, options), "redirect body");
}

TEST_F(FetchPageTest, FailedRequestGivesEmptyBytes)
{
    std::string url = service->url("/test/drop");
    FetchOptions options;
    options.bodyEncoding = utf8;
    EXPECT_EQ(fetchPage(url, options), "");
}

} // namespace
} // namespace dovrane
