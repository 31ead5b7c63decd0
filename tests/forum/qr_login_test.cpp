// The QR login flow against the fake forum service, whose control request
// plays the phone.

#include "forum/qr_login.h"
#include "forum/login.h"
#include "forum/forum_test_support.h"
#include "http/cancellation.h"
#include "http/fetch_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace dovrane::test {
namespace {

using namespace std::chrono_literals;

// The service holds an unanswered poll for 200 ms here, which keeps the tests quick. The first
// name is non-ASCII, so the user name returned with the session is tested for its encoding too.
const std::string qrScenario = R"({"qr_hold_ms": 200, "accounts": [
    {"user": "李毅", "password": "pw", "bduss": "TOKL"},
    {"user": "alice", "password": "pw", "bduss": "TOKA"}]})";

// A test calls start, then open, then wait, which polls on a second thread while the test thread
// plays the phone through service; the future's get collects the outcome. The two threads share
// cancel and scanned, which are atomic for that reason. The polling thread uses the fixture
// through this, so the fixture must outlive it; the future from std::async sees to that, as its
// destructor blocks until the thread has ended.
class QrLogin : public ::testing::Test {
protected:
    void start(const std::string& scenario = qrScenario)
    {
        service = forumService(scenario);
        ASSERT_NE(service, nullptr);
        endpoints = service->endpoints();
    }

    // Uses EXPECT because a function that returns a value cannot hold a fatal ASSERT. After a
    // failure the test goes on with whatever channel came back.
    QrChannel open()
    {
        const QrChannelResult opened = openQrChannel(endpoints);
        EXPECT_EQ(opened.state, QrLoginState::waiting) << qrLoginStateName(opened.state);
        return opened.channel;
    }

    // Polls the channel on a thread of its own; `scanned` counts the calls
    // of the scanned callback.
    std::future<QrLoginOutcome> wait(const QrChannel& channel, QrPollPace pace = fastPace())
    {
        // The launch policy is needed: a deferred task would not start before get, and polled
        // would wait for a poll that nobody sends. The channel and the pace are copied, since the
        // caller's objects may be gone while the thread runs.
        return std::async(std::launch::async, [this, channel, pace] {
            // Made on the polling thread and in scope for the whole wait, so that setting cancel
            // on the test thread can end it.
            ScopedCancelFlag flag(cancel);
            return waitForQrLogin(endpoints, channel, pace, [this] { ++scanned; });
        });
    }

    // Leaves the lifetime at its default; the expiry test sets its own. The limit of 10 s for one
    // poll is far above the 100 to 200 ms for which most scenarios hold it.
    static QrPollPace fastPace()
    {
        QrPollPace pace;
        pace.pollLimitSeconds = 10;
        pace.minimumInterval = 20ms;
        return pace;
    }

    // Waits until the fake has seen a poll of the channel since the last clear.
    bool polled()
    {
        // Looks at the path and not at the channel id, so polls of an earlier channel count as
        // well until the log is cleared.
        return waitUntil([&] { return !service->requestsTo("/channel/unicast").empty(); });
    }

    FakeForumService* service = nullptr;
    ServiceEndpoints endpoints;
    // GoogleTest builds a new fixture for each test, so the flag and the counter start afresh
    // without a reset.
    std::atomic<bool> cancel{false};
    std::atomic<int> scanned{0};
};

TEST(ReplyStringField, ReadsTheFieldWithBlanksAroundItsColonAndItsEscapes)
{
    const std::string reply = R"({"status" : 0, "name": "x\"y", "v":"\u674e\u6bc5", "vv": "no"})";
    EXPECT_EQ(replyStringField(reply, "v"), "李毅");
    EXPECT_EQ(replyStringField(reply, "name"), "x\"y");
    EXPECT_EQ(replyStringField(reply, "status"), ""); // a number, not a string
    // A missing field gives the same empty text as one that is not a string, so callers cannot
    // tell these apart.
    EXPECT_EQ(replyStringField(reply, "missing"), "");
}

TEST_F(QrLogin, ChannelAddressIsThePhonePageWithTheChannelId)
{
    start();
    const QrChannel channel = open();
    ASSERT_EQ(service->qrChannels().size(), 1u);
    EXPECT_EQ(channel.id, service->qrChannels().back().first);
    // The channel id is the value of the sign parameter in the address that the phone opens.
    EXPECT_EQ(channel.address, "http://" + service->host() + "/wp/?qrlogin&sign=" + channel.id
                                   + "&cmd=login&lp=pc&tpl=tb&qrloginfrom=pc");
    const auto requests = service->requestsTo("/v2/api/getqrcode");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].query.find("lp=pc"), std::string::npos);
    EXPECT_NE(requests[0].query.find("tpl=tb"), std::string::npos);
}

TEST_F(QrLogin, ScannedThenConfirmedGivesTheSessionUnderTheServicesName)
{
    start();
    const QrChannel channel = open();
    auto outcome = wait(channel);
    // The phone acts only once a poll has arrived, so the scan reaches a flow that is already
    // waiting.
    ASSERT_TRUE(polled());
    ASSERT_EQ(service->phone(channel.id, "scan"), 200);
    // Without this wait the confirmation could overtake the scan: the next poll might then see
    // just the confirmed state, and the callback would never run.
    ASSERT_TRUE(waitUntil([&] { return scanned.load() == 1; }));
    ASSERT_EQ(service->phone(channel.id, "confirm", "李毅"), 200);

    const QrLoginOutcome result = outcome.get();
    EXPECT_EQ(result.state, QrLoginState::confirmed) << qrLoginStateName(result.state);
    EXPECT_EQ(result.session.userName, "李毅");
    EXPECT_EQ(result.session.bduss, "BDUSS=TOKL");
    // Only the length of this token is checked.
    EXPECT_EQ(result.session.stoken.size(), 64u);
    EXPECT_EQ(scanned.load(), 1); // told once, however many polls saw it
    // Every poll named the channel; the session came with one request.
    for (const LoggedRequest& poll : service->requestsTo("/channel/unicast"))
        EXPECT_NE(poll.query.find("channel_id=" + channel.id + "&"), std::string::npos) << poll.query;
    EXPECT_EQ(service->requestsTo("/v3/login/main/qrbdusslogin").size(), 1u);

    // The session's cookies did not stay in the process's cookie store, so
    // no later request that leaves its cookies to the store carries them.
    std::string echo = service->url("/test/echo");
    const std::string sent = fetchPage(echo).body;
    // Proves that the echo really returned the request. The two checks after it look for text that
    // is absent and would also pass on an empty reply.
    ASSERT_NE(sent.find("GET /test/echo"), std::string::npos);
    EXPECT_EQ(sent.find("TOKL"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("STOKEN"), std::string::npos) << sent;
}

TEST_F(QrLogin, RefusedOnThePhoneEndsWithoutASession)
{
    start();
    const QrChannel channel = open();
    auto outcome = wait(channel);
    ASSERT_TRUE(polled());
    ASSERT_EQ(service->phone(channel.id, "scan"), 200);
    // Sent without waiting for the scanned callback, because this test checks just the final state
    // and not the count.
    ASSERT_EQ(service->phone(channel.id, "refuse"), 200);
    const QrLoginOutcome result = outcome.get();
    EXPECT_EQ(result.state, QrLoginState::refused) << qrLoginStateName(result.state);
    EXPECT_TRUE(result.session.bduss.empty());
    // A refusal must end the flow before the session request is sent.
    EXPECT_TRUE(service->requestsTo("/v3/login/main/qrbdusslogin").empty());
}

// A code expires when the passport forgets its channel, or when the
// program's own time for it runs out while the passport still answers
// "nothing yet"; either way a new code then works.
struct ExpiryCase {
    const char* name;
    // In each case one of the two times is far shorter than the other, 300 ms against 3 minutes or
    // 400 ms against 180000 ms, so it is clear which side let the code expire.
    int serviceLifetimeMs;
    std::chrono::milliseconds programLifetime;
};

class QrExpiry : public QrLogin, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(QrExpiry, ExpiredThenARefreshedCodeLogsIn)
{
    const ExpiryCase& c = GetParam();
    start(R"({"qr_hold_ms": 100, "qr_lifetime_ms": )" + std::to_string(c.serviceLifetimeMs)
          + R"(, "accounts": [{"user": "alice", "password": "pw", "bduss": "TOKA"}]})");
    QrPollPace pace = fastPace();
    pace.lifetime = c.programLifetime;
    const QrChannel first = open();
    // Nobody plays the phone here, so get blocks until one of the two lifetimes has run out.
    const QrLoginOutcome expired = wait(first, pace).get();
    EXPECT_EQ(expired.state, QrLoginState::expired) << qrLoginStateName(expired.state);
    EXPECT_TRUE(service->requestsTo("/v3/login/main/qrbdusslogin").empty());

    // Refreshed: a new channel, which the phone confirms in time.
    ASSERT_TRUE(service->setScenario(R"({"qr_hold_ms": 100, "accounts": [
        {"user": "alice", "password": "pw", "bduss": "TOKA"}]})"));
    const QrChannel second = open();
    EXPECT_NE(second.id, first.id);
    EXPECT_NE(second.address, first.address);
    // Polls of the first channel would otherwise satisfy polled at once, before the second channel
    // has been polled.
    service->clearRequests();
    // Uses the plain fast pace and not the one above, whose lifetime may be just 400 ms.
    auto outcome = wait(second);
    ASSERT_TRUE(polled());
    // Confirmed without a scan before it: the flow has to accept a confirmation as the first news
    // it gets.
    ASSERT_EQ(service->phone(second.id, "confirm", "alice"), 200);
    const QrLoginOutcome result = outcome.get();
    EXPECT_EQ(result.state, QrLoginState::confirmed) << qrLoginStateName(result.state);
    EXPECT_EQ(result.session.bduss, "BDUSS=TOKA");
}

INSTANTIATE_TEST_SUITE_P(Both, QrExpiry,
                         ::testing::Values(ExpiryCase{"ByTheService", 300, std::chrono::minutes(3)},
                                           ExpiryCase{"ByTheProgram", 180000, 400ms}),
                         ForumCaseName());

TEST_F(QrLogin, CancelledMidPollEndsAndSendsNothingMore)
{
    // The hold of 20 s is longer than the 10 s allowed below, so an answer from the service cannot
    // be what ends the wait.
    start(R"({"qr_hold_ms": 20000, "accounts": [{"user": "alice", "password": "pw", "bduss": "TOKA"}]})");
    const QrChannel channel = open();
    auto outcome = wait(channel);
    ASSERT_TRUE(polled()); // the poll is now held by the service
    // Taken while the poll is held, so the count already includes the channel request and that
    // poll; any later request would raise it.
    const std::size_t sent = service->requests().size();
    cancel = true;
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready) << "the held poll was not cut off";
    EXPECT_EQ(outcome.get().state, QrLoginState::cancelled);
    // The phone confirming now changes nothing: nobody asks any more.
    ASSERT_EQ(service->phone(channel.id, "confirm", "alice"), 200);
    // Many times the minimum interval of 20 ms, so a flow that went on polling would show up in
    // the count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service->requests().size(), sent);
}

TEST_F(QrLogin, CancelledBeforeTheChannelOpensSendsNothing)
{
    start();
    cancel = true;
    // The channel is opened on the test thread itself, so the flag is put in place here and not
    // inside wait.
    ScopedCancelFlag flag(cancel);
    EXPECT_EQ(openQrChannel(endpoints).state, QrLoginState::cancelled);
    EXPECT_TRUE(service->requests().empty());
}

// A reply the flow cannot read is a service error, never a login; a
// request that gets no reply is "unreachable".
struct FaultCase {
    const char* name;
    const char* path;
    // Placed after the path inside one fault object, for example {"path": "/channel/unicast",
    // "action": "drop"}, so it has neither braces nor a leading comma.
    const char* fault; // the fault's JSON members
    QrLoginState expected;
};

class QrFault : public QrLogin, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QrFault, EndsWithAClearStateAndNoSession)
{
    const FaultCase& c = GetParam();
    start(std::string(R"({"qr_hold_ms": 100, "accounts": [{"user": "alice", "password": "pw", "bduss": "TOKA"}],
                         "faults": [{"path": ")")
          + c.path + "\", " + c.fault + "}]}");
    const QrChannelResult opened = openQrChannel(endpoints);
    // Compared as string_view because == on two char pointers would compare addresses. A fault on
    // this path leaves no channel to poll, so the test ends here.
    if (std::string_view(c.path) == "/v2/api/getqrcode") {
        EXPECT_EQ(opened.state, c.expected) << qrLoginStateName(opened.state);
        EXPECT_TRUE(opened.channel.address.empty());
        return;
    }
    ASSERT_EQ(opened.state, QrLoginState::waiting);
    auto outcome = wait(opened.channel);
    // The session is requested only after a confirmation, so these cases need the phone to reach
    // their fault. The poll faults strike without it.
    if (std::string_view(c.path) == "/v3/login/main/qrbdusslogin") {
        ASSERT_TRUE(polled());
        ASSERT_EQ(service->phone(opened.channel.id, "confirm", "alice"), 200);
    }
    const QrLoginOutcome result = outcome.get();
    EXPECT_EQ(result.state, c.expected) << qrLoginStateName(result.state);
    EXPECT_TRUE(result.session.bduss.empty());
    EXPECT_TRUE(result.session.userName.empty());
}

// Any reply that arrives but cannot be used is a serviceError, even an empty one or a 404; a
// dropped connection is unreachable. The id "ab&c=d" is refused because its & would start another
// parameter in the address. channel_v is a JSON text inside a JSON string, hence the layers of
// backslashes. The last case names a user and reports no error, yet without the session cookie it
// is no login.
INSTANTIATE_TEST_SUITE_P(
    Replies, QrFault,
    ::testing::Values(
        FaultCase{"ChannelGarbage", "/v2/api/getqrcode", R"("action": "body", "body": "<html>busy</html>")",
                  QrLoginState::serviceError},
        FaultCase{"ChannelIdUnsafe", "/v2/api/getqrcode",
                  R"("action": "body", "body": "{\"errno\":0,\"sign\":\"ab&c=d\"}")", QrLoginState::serviceError},
        FaultCase{"ChannelDropped", "/v2/api/getqrcode", R"("action": "drop")", QrLoginState::unreachable},
        FaultCase{"PollGarbage", "/channel/unicast", R"("action": "body", "body": "not json at all")",
                  QrLoginState::serviceError},
        FaultCase{"PollUnknownStatus", "/channel/unicast",
                  R"("action": "body", "body": "{\"errno\":0,\"channel_v\":\"{\\\"status\\\":7}\"}")",
                  QrLoginState::serviceError},
        FaultCase{"PollConfirmedWithoutToken", "/channel/unicast",
                  R"("action": "body", "body": "{\"errno\":0,\"channel_v\":\"{\\\"status\\\":0}\"}")",
                  QrLoginState::serviceError},
        FaultCase{"PollEmpty", "/channel/unicast", R"("action": "empty")", QrLoginState::serviceError},
        FaultCase{"PollNotFound", "/channel/unicast", R"("action": "status", "code": 404)", QrLoginState::serviceError},
        FaultCase{"PollDropped", "/channel/unicast", R"("action": "drop")", QrLoginState::unreachable},
        FaultCase{"SessionGarbage", "/v3/login/main/qrbdusslogin", R"("action": "body", "body": "<html></html>")",
                  QrLoginState::serviceError},
        FaultCase{"SessionWithoutCookie", "/v3/login/main/qrbdusslogin",
                  R"("action": "body", "body": "{\"errInfo\":{\"no\":\"0\"},\"data\":{\"user\":{\"username\":\"alice\"}}}")",
                  QrLoginState::serviceError}),
    ForumCaseName());

} // namespace
} // namespace dovrane::test
