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
    const std::string body = fetchPage(url).body;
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
        const FetchResult result = fetchPage(url);
        EXPECT_EQ(result.status, FetchStatus::failed);
        EXPECT_EQ(result.body, "");
        EXPECT_EQ(url, original);
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(FetchPageTest, PostWithCookieText)
{
    std::string url = service->url("/test/echo/post");
    FetchOptions options;
    options.method = HttpMethod::post;
    options.postData = "BDUSS=abc&kw=%61";
    options.cookies = "BDUSS=abc;";
    fetchPage(url, options);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "BDUSS=abc&kw=%61");
    EXPECT_EQ(requests[0].header("Cookie"), "BDUSS=abc;");
}

TEST_F(FetchPageTest, AGetSendsNoBody)
{
    std::string url = service->url("/test/echo");
    FetchOptions options;
    options.method = HttpMethod::get;
    options.postData = "ignored";
    fetchPage(url, options);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(FetchPageTest, ADoneRequestCarriesItsStatusHeadersAndCookies)
{
    std::string url = service->url("/test/set-cookie?c=k%3Dv%3B%20Path%3D%2Fnowhere");
    FetchOptions options;
    options.cookies = "X=0";
    const FetchResult result = fetchPage(url, options);
    EXPECT_EQ(result.status, FetchStatus::done);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.body, "cookies set");
    EXPECT_THAT(result.headers, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(result.headers, HasSubstr("Set-Cookie: k=v; Path=/nowhere\r\n"));
    EXPECT_EQ(result.receivedCookies, "k=v;");
}

TEST_F(FetchPageTest, AnErrorStatusIsDoneButNotOk)
{
    std::string url = service->url("/test/status?code=502");
    const FetchResult result = fetchPage(url);
    EXPECT_EQ(result.status, FetchStatus::done);
    EXPECT_EQ(result.httpStatus, 502);
    EXPECT_FALSE(result.ok());
    EXPECT_THAT(result.headers, StartsWith("HTTP/1.1 502 "));
}

TEST_F(FetchPageTest, LateReplyTimesOutWithNothing)
{
    std::string url = service->url("/test/slow?ms=2500");
    FetchOptions options;
    options.timeoutSeconds = 1;
    const FetchResult result = fetchPage(url, options);
    EXPECT_EQ(result.status, FetchStatus::timedOut);
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.headers, "");
    EXPECT_EQ(result.receivedCookies, "");
}

TEST_F(FetchPageTest, LimitOfZeroTimesOutEvenForAQuickServer)
{
    std::string url = service->url("/test/echo");
    FetchOptions options;
    options.timeoutSeconds = 0;
    const FetchResult result = fetchPage(url, options);
    EXPECT_EQ(result.status, FetchStatus::timedOut);
    EXPECT_EQ(result.body, "");
}

TEST_F(FetchPageTest, Utf8BodyIsReturnedAsGbkUpToItsFirstZeroByte)
{
    // "中文" in UTF-8, a zero byte, then "x".
    std::string url = service->url("/test/bytes?hex=e4b8ade6968700"
                                   "78");
    FetchOptions options;
    options.bodyEncoding = BodyEncoding::utf8;
    EXPECT_EQ(fetchPage(url, options).body, fromHex("d6d0cec4"));
}

TEST_F(FetchPageTest, Big5BodyIsReturnedAsSimplifiedGbk)
{
    // "電腦" in Big5 gives "电脑" in GBK.
    std::string url = service->url("/test/bytes?hex=b971b8a3");
    FetchOptions options;
    options.bodyEncoding = BodyEncoding::big5;
    EXPECT_EQ(fetchPage(url, options).body, fromHex("b5e7c4d4"));
}

TEST_F(FetchPageTest, BodyAsReceivedKeepsEveryByte)
{
    std::string url = service->url("/test/bytes?hex=00ff0041e4b8ad");
    EXPECT_EQ(fetchPage(url).body, fromHex("00ff0041e4b8ad"));
}

TEST_F(FetchPageTest, RedirectsFollowTheOption)
{
    std::string url = service->url("/test/redirect?to=%2Ftest%2Fecho%2Fdone");
    EXPECT_THAT(fetchPage(url).body, StartsWith("GET /test/echo/done HTTP/1.1"));
    FetchOptions options;
    options.followRedirects = false;
    const FetchResult redirect = fetchPage(url, options);
    EXPECT_EQ(redirect.body, "redirect body");
    EXPECT_EQ(redirect.httpStatus, 302);
}

TEST_F(FetchPageTest, FailedRequestGivesEmptyBytes)
{
    std::string url = service->url("/test/drop");
    FetchOptions options;
    options.bodyEncoding = BodyEncoding::utf8;
    const FetchResult result = fetchPage(url, options);
    EXPECT_EQ(result.status, FetchStatus::failed);
    EXPECT_EQ(result.body, "");
}

} // namespace
} // namespace dovrane
