#include "http/fetch_page.h"
#include "http/web_request.h"
#include "support/fake_forum_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

using test::FakeForumService;
using test::LoggedRequest;
using ::testing::StartsWith;

// Each test has a service of its own, so its connections are its own too:
// the pool keeps connections per host and port.
class ConnectionReuseTest : public ::testing::Test {
protected:
    explicit ConnectionReuseTest(const std::string& scenario = "{}")
        : service(scenario)
    {
    }
    void SetUp() override { ASSERT_TRUE(service.started()); }

    // Runs a GET on a thread of its own, as fetchPage does.
    WebRequest getOnNewThread(const std::string& url, const std::string& cookies = {})
    {
        WebRequest request;
        request.url = url;
        request.cookies = cookies;
        std::thread([&request] { performWebRequest(request); }).join();
        return request;
    }

    // The connection the one logged request to target came on.
    int connectionOf(const std::string& target)
    {
        std::vector<int> found;
        for (const LoggedRequest& request : service.requests()) {
            if (request.target == target)
                found.push_back(request.connection);
        }
        EXPECT_EQ(found.size(), 1u) << target;
        return found.empty() ? -1 : found.front();
    }

    FakeForumService service;
};

TEST_F(ConnectionReuseTest, RequestsInARowToOneHostUseOneConnectionWhateverTheThread)
{
    for (const char* target : {"/test/echo/1", "/test/echo/2", "/test/echo/3"}) {
        const WebRequest request = getOnNewThread(service.url(target));
        EXPECT_THAT(request.body, StartsWith(std::string("GET ") + target + " HTTP/1.1\r\n"));
    }
    EXPECT_GT(connectionOf("/test/echo/1"), 0);
    EXPECT_EQ(connectionOf("/test/echo/1"), connectionOf("/test/echo/2"));
    EXPECT_EQ(connectionOf("/test/echo/1"), connectionOf("/test/echo/3"));
}

TEST_F(ConnectionReuseTest, TwoHostsUseTwoConnectionsEachKeptForItsOwnHost)
{
    // One server under two host names: two origins.
    const std::string other = "http://localhost:" + std::to_string(service.port());
    getOnNewThread(service.url("/test/echo/a1"));
    getOnNewThread(other + "/test/echo/b1");
    getOnNewThread(service.url("/test/echo/a2"));
    const WebRequest last = getOnNewThread(other + "/test/echo/b2");
    EXPECT_THAT(last.body, StartsWith("GET /test/echo/b2 HTTP/1.1\r\n"));

    EXPECT_NE(connectionOf("/test/echo/a1"), connectionOf("/test/echo/b1"));
    EXPECT_EQ(connectionOf("/test/echo/a1"), connectionOf("/test/echo/a2"));
    EXPECT_EQ(connectionOf("/test/echo/b1"), connectionOf("/test/echo/b2"));
}

TEST_F(ConnectionReuseTest, StoreAndCookieTextRequestsNeverMixTheirCookies)
{
    // A store request puts a cookie into the store; cookie text requests on
    // the same host, before and after it, send their text alone.
    getOnNewThread(service.url("/test/echo/t1"), "BDUSS=first");
    getOnNewThread(service.url("/test/set-cookie?c=kept%3D1%3B%20Path%3D%2Ftest%2Fecho"));
    getOnNewThread(service.url("/test/echo/t2"), "BDUSS=second");
    getOnNewThread(service.url("/test/echo/s1"));
    for (const LoggedRequest& request : service.requests()) {
        SCOPED_TRACE(request.target);
        const std::map<std::string, std::string> expected = {
            {"/test/echo/t1", "BDUSS=first"}, {"/test/echo/t2", "BDUSS=second"}, {"/test/echo/s1", "kept=1"}};
        const auto wanted = expected.find(request.target);
        if (wanted == expected.end())
            continue;
        EXPECT_EQ(request.header("Cookie"), wanted->second);
        EXPECT_EQ(request.headerCount("Cookie"), 1);
    }
    getOnNewThread(service.url("/test/set-cookie?c=kept%3D%3B%20Max-Age%3D0%3B%20Path%3D%2Ftest%2Fecho"),
                   "X=0");
}

class ShortIdleTimeTest : public ConnectionReuseTest {
protected:
    ShortIdleTimeTest()
        : ConnectionReuseTest(R"({"idle_timeout_ms": 200})")
    {
    }
};

TEST_F(ShortIdleTimeTest, RequestAfterTheServerClosedTheIdleConnectionSucceeds)
{
    getOnNewThread(service.url("/test/echo/before"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    WebRequest post;
    post.url = service.url("/test/echo/after");
    post.method = "POST";
    post.postData = "a=1";
    performWebRequest(post);
    EXPECT_THAT(post.body, StartsWith("POST /test/echo/after HTTP/1.1\r\n"));
    EXPECT_TRUE(post.body.ends_with("\r\n\r\na=1"));
    EXPECT_NE(connectionOf("/test/echo/before"), connectionOf("/test/echo/after"));
}

TEST_F(ConnectionReuseTest, AbandonedRequestsConnectionIsNeverHandedOn)
{
    // The first request is cancelled while its reply is still to come: the
    // reply would arrive on that connection later and must not be read as
    // the answer to the next request.
    getOnNewThread(service.url("/test/echo/warm"));
    std::atomic<bool> cancelled{false};
    WebRequest slow;
    slow.url = service.url("/test/slow?ms=1500");
    slow.cancelled = &cancelled;
    auto done = std::async(std::launch::async, [&slow] { performWebRequest(slow); });
    for (int i = 0; i < 1000 && service.requestsTo("/test/slow").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancelled = true;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(slow.body, "");

    const WebRequest next = getOnNewThread(service.url("/test/echo/next"));
    EXPECT_THAT(next.body, StartsWith("GET /test/echo/next HTTP/1.1\r\n"));
    EXPECT_EQ(connectionOf("/test/slow?ms=1500"), connectionOf("/test/echo/warm"));
    EXPECT_NE(connectionOf("/test/echo/next"), connectionOf("/test/slow?ms=1500"));
}

TEST_F(ConnectionReuseTest, FailedRequestsConnectionIsNeverHandedOn)
{
    // A reply cut short: the connection is closed, the next request opens
    // its own and gets its own reply.
    getOnNewThread(service.url("/test/echo/first"));
    const WebRequest cut = getOnNewThread(service.url("/test/garbage"));
    EXPECT_EQ(cut.body, "");
    const WebRequest next = getOnNewThread(service.url("/test/echo/second"));
    EXPECT_THAT(next.body, StartsWith("GET /test/echo/second HTTP/1.1\r\n"));
    EXPECT_NE(connectionOf("/test/echo/second"), connectionOf("/test/echo/first"));
}

// Many callers share the pool while some of their requests are abandoned:
// every finished request gets its own reply, and connections are reused.
// Run it under ThreadSanitizer and AddressSanitizer too (DOVRANE_SANITIZE).
TEST_F(ConnectionReuseTest, ManyCallersShareThePoolWithAbandonedRequestsAmongThem)
{
    constexpr int callers = 8;
    constexpr int callsEach = 30;
    std::vector<std::vector<std::string>> bodies(callers, std::vector<std::string>(callsEach));
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsEach; ++i) {
                FetchOptions options;
                std::string url;
                if (i % 5 == 4) {
                    // A limit that has run out before anything could come back.
                    url = service.url("/test/slow?ms=30");
                    options.timeoutSeconds = 0;
                } else {
                    url = service.url("/test/echo/" + std::to_string(t) + "/" + std::to_string(i));
                    options.method = i % 2 ? HttpMethod::post : HttpMethod::get;
                    options.postData = i % 2 ? "n=" + std::to_string(i) : "";
                }
                const FetchResult result = fetchPage(url, options);
                bodies[t][i] = result.status == FetchStatus::timedOut ? "timed out" : result.body;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < callers; ++t) {
        for (int i = 0; i < callsEach; ++i) {
            if (i % 5 == 4) {
                EXPECT_EQ(bodies[t][i], "timed out");
                continue;
            }
            const std::string target = "/test/echo/" + std::to_string(t) + "/" + std::to_string(i);
            EXPECT_THAT(bodies[t][i], StartsWith((i % 2 ? "POST " : "GET ") + target + " HTTP/1.1\r\n"));
            if (i % 2) {
                EXPECT_TRUE(bodies[t][i].ends_with("\r\n\r\nn=" + std::to_string(i))) << target;
            }
        }
    }
    const std::vector<LoggedRequest> requests = service.requests();
    std::set<int> connections;
    for (const LoggedRequest& request : requests)
        connections.insert(request.connection);
    // Without reuse there would be one connection per request.
    EXPECT_LT(connections.size() * 2, requests.size());
}

} // namespace
} // namespace dovrane
