#include "http/web_request.h"
#include "support/fake_forum_service.h"
#include "support/fake_service_suite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace dovrane {
namespace {

using test::FakeForumService;
using test::LoggedRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char defaultAccept[] =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

class WebRequestTest : public test::FakeServiceSuite {
protected:
    static WebRequest get(const std::string& target)
    {
        WebRequest request;
        request.url = service->url(target);
        return request;
    }

    // The one request the service received since the test began.
    static LoggedRequest onlyRequest()
    {
        const std::vector<LoggedRequest> requests = service->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? LoggedRequest{} : requests.front();
    }

    static std::vector<std::string> headerNames(const LoggedRequest& request)
    {
        std::vector<std::string> names;
        for (const auto& header : request.headers)
            names.push_back(header.first);
        return names;
    }

    // The pairs of the request's Cookie line; the store sends them in an order of its own.
    static std::vector<std::string> cookiePairs(const LoggedRequest& request)
    {
        std::vector<std::string> pairs;
        std::string line = request.header("Cookie").value_or("");
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t end = std::min(line.find("; ", at), line.size());
            pairs.push_back(line.substr(at, end - at));
            at = end + 2;
        }
        return pairs;
    }
};

TEST_F(WebRequestTest, GetSendsTheBrowserDefaultsAndNothingElse)
{
    WebRequest request = get("/test/echo/defaults?x=1&&y=");
    performWebRequest(request);

    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/test/echo/defaults?x=1&&y=");
    EXPECT_THAT(headerNames(sent), ElementsAre("Host", "User-Agent", "Accept", "Referer", "Accept-Language"));
    EXPECT_EQ(sent.header("Host"), service->host());
    EXPECT_EQ(sent.header("User-Agent"), defaultUserAgent);
    EXPECT_EQ(sent.header("Accept"), defaultAccept);
    EXPECT_EQ(sent.header("Referer"), request.url);
    EXPECT_EQ(sent.header("Accept-Language"), "zh-cn");
    // The body is the echo of the request as it went over the wire.
    EXPECT_THAT(request.body, StartsWith("GET /test/echo/defaults?x=1&&y= HTTP/1.1\r\n"));
    EXPECT_THAT(request.responseHeaders, StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(WebRequestTest, CallerHeaderLinesReplaceTheDefaultsTheyName)
{
    struct Case {
        std::string extraHeaders;
        std::vector<std::string> expectedNames;
    };
    const std::vector<Case> cases = {
        // An Accept-Language line also suppresses the default Accept line.
        {"Accept-Language: en\r\n", {"Host", "User-Agent", "Accept-Language", "Referer"}},
        {"Accept: text/plain\r\n", {"Host", "User-Agent", "Accept", "Referer", "Accept-Language"}},
        {"Referer: http://elsewhere/\r\n", {"Host", "User-Agent", "Referer", "Accept", "Accept-Language"}},
        {"RefererNo\r\n", {"Host", "User-Agent", "Accept", "Accept-Language"}},
        {"User-Agent:  Agent/2.0 \r\nX-Extra: 1\r\n",
         {"Host", "User-Agent", "X-Extra", "Accept", "Referer", "Accept-Language"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extraHeaders);
        service->clearRequests();
        WebRequest request = get("/test/echo");
        request.extraHeaders = c.extraHeaders;
        performWebRequest(request);
        const LoggedRequest sent = onlyRequest();
        EXPECT_EQ(headerNames(sent), c.expectedNames);
        for (const std::string& name : c.expectedNames)
            EXPECT_EQ(sent.headerCount(name), 1) << name;
    }
}

TEST_F(WebRequestTest, AgentComesFromTheCallersUserAgentLine)
{
    WebRequest request = get("/test/echo");
    request.extraHeaders = "user-agent:   Agent/2.0  \r\n";
    performWebRequest(request);
    EXPECT_EQ(onlyRequest().header("User-Agent"), "Agent/2.0");
}

TEST_F(WebRequestTest, PostSendsAFormBodyWithItsLength)
{
    WebRequest request = get("/c/s/echo-not-routed");
    request.url = service->url("/test/echo/post");
    request.method = "POST";
    request.postData = "a=1&b=%E5%90%A7&sign=X";
    performWebRequest(request);

    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, request.postData);
    EXPECT_THAT(headerNames(sent),
                ElementsAre("Host", "User-Agent", "Accept", "Referer", "Accept-Language", "Content-Type",
                            "Content-Length"));
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(request.postData.size()));
}

TEST_F(WebRequestTest, LargePostBodyGoesOutWithoutExpect)
{
    WebRequest request = get("/test/echo");
    request.method = "POST";
    request.postData.assign(200000, 'x');
    performWebRequest(request);
    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.headerCount("Expect"), 0);
    EXPECT_EQ(sent.body.size(), 200000u);
}

TEST_F(WebRequestTest, EmptyPostSendsAZeroLengthBodyWithoutContentType)
{
    WebRequest request = get("/test/echo");
    request.method = "POST";
    performWebRequest(request);
    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.headerCount("Content-Type"), 0);
    EXPECT_EQ(sent.headerCount("Expect"), 0);
    // libcurl frames a POST body with a length even when it is empty.
    EXPECT_EQ(sent.header("Content-Length"), "0");
}

TEST_F(WebRequestTest, CookieTextIsSentAsOneLineAndNothingFromTheStore)
{
    // Put a cookie into the store for this host and path.
    WebRequest setter = get("/test/set-cookie?c=stored%3D1%3B%20Path%3D%2Ftest%2Fecho%2Fjar1");
    setter.cookies = "X=0";
    performWebRequest(setter);
    EXPECT_EQ(setter.receivedCookies, "stored=1;");

    service->clearRequests();
    WebRequest withText = get("/test/echo/jar1");
    withText.cookies = "BDUSS=token-value;";
    performWebRequest(withText);
    LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.headerCount("Cookie"), 1);
    EXPECT_EQ(sent.header("Cookie"), "BDUSS=token-value;");

    service->clearRequests();
    WebRequest withoutText = get("/test/echo/jar1");
    performWebRequest(withoutText);
    sent = onlyRequest();
    EXPECT_EQ(sent.header("Cookie"), "stored=1");

    // An expired cookie written the same way removes it from the store.
    WebRequest remover =
        get("/test/set-cookie?c=stored%3D%3B%20Max-Age%3D0%3B%20Path%3D%2Ftest%2Fecho%2Fjar1");
    remover.cookies = "X=0";
    performWebRequest(remover);
    service->clearRequests();
    WebRequest after = get("/test/echo/jar1");
    performWebRequest(after);
    EXPECT_EQ(onlyRequest().headerCount("Cookie"), 0);
}

TEST_F(WebRequestTest, ReceivedCookiesListEveryPairInOrder)
{
    WebRequest request =
        get("/test/set-cookie?c=a%3D1%3B%20Path%3D%2Ftest%2Fecho%2Fjar2%3B%20HttpOnly"
            "&c=b%3Dtwo%3B%20Path%3D%2Ftest%2Fecho%2Fjar2&c=c%3D3%3B%20Path%3D%2Ftest%2Fecho%2Fjar2");
    request.cookies = "X=0";
    performWebRequest(request);
    EXPECT_EQ(request.receivedCookies, "a=1;b=two;c=3;");

    // The store holds them for the host, with their path.
    service->clearRequests();
    WebRequest inside = get("/test/echo/jar2/page");
    performWebRequest(inside);
    EXPECT_THAT(cookiePairs(onlyRequest()), ::testing::UnorderedElementsAre("a=1", "b=two", "c=3"));
    service->clearRequests();
    WebRequest outside = get("/test/echo/other");
    performWebRequest(outside);
    EXPECT_EQ(onlyRequest().headerCount("Cookie"), 0);
}

TEST_F(WebRequestTest, CookieWithoutAttributesIsStoredForTheWholeHost)
{
    WebRequest request = get("/test/set-cookie?c=plain%3Dv");
    request.cookies = "X=0";
    performWebRequest(request);
    EXPECT_EQ(request.receivedCookies, "plain=v;");

    // Stored with the path "/", so it goes with requests outside /test too.
    service->clearRequests();
    WebRequest later = get("/update.txt");
    performWebRequest(later);
    EXPECT_EQ(onlyRequest().header("Cookie"), "plain=v");

    WebRequest remover = get("/test/set-cookie?c=plain%3D%3B%20Max-Age%3D0%3B%20Path%3D%2F");
    remover.cookies = "X=0";
    performWebRequest(remover);
}

TEST_F(WebRequestTest, CookieStoreIsSharedByAllThreads)
{
    // Without cookie text the transport stores the response's cookies itself.
    WebRequest setter = get("/test/set-cookie?c=shared%3Dyes%3B%20Path%3D%2Ftest%2Fecho%2Fjar3");
    std::thread([&setter] { performWebRequest(setter); }).join();
    EXPECT_EQ(setter.receivedCookies, "shared=yes;");

    service->clearRequests();
    WebRequest reader = get("/test/echo/jar3");
    std::thread([&reader] { performWebRequest(reader); }).join();
    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.headerCount("Cookie"), 1);
    EXPECT_EQ(sent.header("Cookie"), "shared=yes");
}

TEST_F(WebRequestTest, RedirectsAreFollowedOnlyWhenAllowed)
{
    const std::string target = "/test/redirect?code=302&to=%2Ftest%2Fecho%2Fredirected";

    WebRequest followed = get(target);
    performWebRequest(followed);
    EXPECT_THAT(followed.body, StartsWith("GET /test/echo/redirected HTTP/1.1\r\n"));
    EXPECT_THAT(followed.responseHeaders, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(followed.responseHeaders, ::testing::Not(HasSubstr("Location")));

    WebRequest kept = get(target);
    kept.followRedirects = false;
    performWebRequest(kept);
    EXPECT_EQ(kept.body, "redirect body");
    EXPECT_THAT(kept.responseHeaders, StartsWith("HTTP/1.1 302 Found\r\n"));
    EXPECT_THAT(kept.responseHeaders, HasSubstr("\r\nLocation: /test/echo/redirected\r\n"));
}

TEST_F(WebRequestTest, ErrorStatusesReturnTheirPages)
{
    for (const char* target : {"/test/status?code=404", "/no/such/page"}) {
        WebRequest request = get(target);
        performWebRequest(request);
        EXPECT_THAT(request.body, HasSubstr("404 Not Found")) << target;
        EXPECT_THAT(request.responseHeaders, StartsWith("HTTP/1.1 404 Not Found\r\n")) << target;
    }
    WebRequest failing = get("/test/status?code=500");
    performWebRequest(failing);
    EXPECT_THAT(failing.responseHeaders, StartsWith("HTTP/1.1 500 "));
    EXPECT_FALSE(failing.body.empty());
}

TEST_F(WebRequestTest, HeaderBlockIsCrlfLinesEndingInAnEmptyLine)
{
    WebRequest request = get("/test/echo");
    performWebRequest(request);
    const std::string& block = request.responseHeaders;
    ASSERT_THAT(block, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(block.ends_with("\r\n\r\n"));
    for (std::size_t at = block.find('\n'); at != std::string::npos; at = block.find('\n', at + 1))
        EXPECT_EQ(block[at - 1], '\r');
    EXPECT_THAT(block, HasSubstr("\r\nContent-Type: text/plain\r\n"));
}

TEST_F(WebRequestTest, HeaderBlockOfMoreThan2047BytesIsDropped)
{
    // Measure the block with a little padding, then pad it to 2047 and 2048 bytes.
    WebRequest probe = get("/test/big-headers?bytes=10");
    performWebRequest(probe);
    ASSERT_FALSE(probe.responseHeaders.empty());
    const std::size_t padding = 10 + (2047 - probe.responseHeaders.size());

    WebRequest fits = get("/test/big-headers?bytes=" + std::to_string(padding));
    performWebRequest(fits);
    EXPECT_EQ(fits.responseHeaders.size(), 2047u);

    WebRequest tooBig = get("/test/big-headers?bytes=" + std::to_string(padding + 1)
                            + "&c=big%3D1%3B%20Path%3D%2Ftest%2Fecho%2Fjar4");
    tooBig.cookies = "X=0";
    performWebRequest(tooBig);
    EXPECT_EQ(tooBig.responseHeaders, "");
    EXPECT_EQ(tooBig.receivedCookies, "");
    EXPECT_EQ(tooBig.body, "big headers body");
}

TEST_F(WebRequestTest, BodyOfAnyLengthIsReadWhole)
{
    WebRequest request = get("/test/large?bytes=3000001");
    performWebRequest(request);
    ASSERT_EQ(request.body.size(), 3000001u);
    EXPECT_EQ(request.body.substr(0, 10), "0123456789");
    const std::string pattern = "0123456789abcdefghijklmnopqrstuvwxyz\n";
    EXPECT_EQ(request.body[3000000], pattern[3000000 % pattern.size()]);
}

TEST_F(WebRequestTest, HostIsLowerCasedAndThePortKept)
{
    WebRequest request;
    request.url = "http://LocalHost:" + std::to_string(service->port()) + "/test/echo?Q=1";
    performWebRequest(request);
    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.header("Host"), "localhost:" + std::to_string(service->port()));
    EXPECT_EQ(sent.target, "/test/echo?Q=1");
}

TEST_F(WebRequestTest, UrlWithoutPathRequestsTheRoot)
{
    WebRequest request;
    request.url = "http://" + service->host();
    performWebRequest(request);
    EXPECT_EQ(onlyRequest().target, "/");
}

TEST_F(WebRequestTest, BytesARequestLineCannotCarryAreEscaped)
{
    WebRequest request = get("/test/echo?kw=\xC0\xEE x");
    performWebRequest(request);
    EXPECT_EQ(onlyRequest().target, "/test/echo?kw=%C0%EE%20x");
}

TEST_F(WebRequestTest, ProxyCarriesPlainRequests)
{
    WebRequest request;
    request.url = "http://proxied.invalid/test/echo/proxied";
    request.proxy = service->host();
    performWebRequest(request);
    const LoggedRequest sent = onlyRequest();
    EXPECT_EQ(sent.target, "http://proxied.invalid/test/echo/proxied");
    EXPECT_EQ(sent.header("Host"), "proxied.invalid");
    EXPECT_THAT(request.body, StartsWith("GET http://proxied.invalid/test/echo/proxied HTTP/1.1\r\n"));
}

TEST_F(WebRequestTest, SecureRequestsUsePort443AndNoProxy)
{
    // Nothing listens on 127.0.0.1:443 here: the request fails without ever
    // reaching the port the URL names or the proxy.
    WebRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(service->port()) + "/test/echo";
    request.proxy = service->host();
    performWebRequest(request);
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.responseHeaders, "");
    EXPECT_TRUE(service->requests().empty());
}

int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The desktop's proxy: a request without a proxy of its own goes the way
// the environment says. The proxy here is the fake service on loopback,
// which serves a request in absolute form as its path.
TEST_F(WebRequestTest, TheEnvironmentsProxyCarriesRequests)
{
    struct ProxyEnvironment {
        explicit ProxyEnvironment(const std::string& proxy) { ::setenv("http_proxy", proxy.c_str(), 1); }
        ~ProxyEnvironment()
        {
            ::unsetenv("http_proxy");
            ::unsetenv("no_proxy");
        }
    } environment("http://" + service->host());
    // Nothing listens at the address itself: only the proxy can answer.
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/test/echo/environment";

    WebRequest request;
    request.url = url;
    performWebRequest(request);
    EXPECT_EQ(onlyRequest().target, url);
    EXPECT_THAT(request.body, StartsWith("GET " + url + " HTTP/1.1\r\n"));

    // A host no_proxy names goes direct, and finds nobody there.
    service->clearRequests();
    ::setenv("no_proxy", "127.0.0.1", 1);
    WebRequest direct;
    direct.url = url;
    performWebRequest(direct);
    EXPECT_EQ(direct.body, "");
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(WebRequestTest, FailuresLeaveEverythingEmpty)
{
    const std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(closedPort()) + "/refused",
        service->url("/test/drop"),
        service->url("/test/garbage"),
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        WebRequest request;
        request.url = url;
        request.body = "stale";
        request.responseHeaders = "stale";
        request.receivedCookies = "stale";
        performWebRequest(request);
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.responseHeaders, "");
        EXPECT_EQ(request.receivedCookies, "");
    }
}

TEST_F(WebRequestTest, EmptyReplyGivesAnEmptyBodyWithItsHeaders)
{
    WebRequest request = get("/test/empty");
    performWebRequest(request);
    EXPECT_EQ(request.body, "");
    EXPECT_THAT(request.responseHeaders, StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(WebRequestTest, CancelledRequestStopsAHangingTransfer)
{
    std::atomic<bool> cancelled{false};
    WebRequest request = get("/test/hang");
    request.cancelled = &cancelled;
    auto done = std::async(std::launch::async, [&request] { performWebRequest(request); });
    // Cancel once the server holds the request.
    for (int i = 0; i < 1000 && service->requestsTo("/test/hang").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancelled = true;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(request.body, "");
}

} // namespace
} // namespace dovrane
