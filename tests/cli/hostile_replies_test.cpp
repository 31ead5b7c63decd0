// `dovrane sign --json` against a service (or whatever stands on the plain
// HTTP path to it) whose replies are broken or hostile: the run stays
// bounded and its outcome truthful, as the request log shows.

#include "cli_fixture.h"

#include "support/mini_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace dovrane::test {
namespace {


std::string numberedForumsJson(int count)
{
    std::string json = "[";
    for (int i = 1; i <= count; ++i)
        json += (i > 1 ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    return json + "]";
}

class HostileReplies : public CliTest {
protected:
    // The one JSON object of a `sign --json` run.
    static JsonValue outcomeOf(const DovraneProcess::Result& result)
    {
        EXPECT_TRUE(result.out.ends_with("}\n")) << result.out << result.err;
        const auto json = parseJson(result.out.substr(0, result.out.empty() ? 0 : result.out.size() - 1));
        EXPECT_TRUE(json.has_value()) << result.out;
        return json.value_or(JsonValue{});
    }

    // How many sign requests each forum got (by its escaped kw field).
    std::map<std::string, int> signsPerForum() const
    {
        std::map<std::string, int> counts;
        for (const LoggedRequest& request : service->requestsTo("/c/c/forum/sign"))
            ++counts[request.formField("kw").value_or("")];
        return counts;
    }
};

// A cache or proxy that drops the page number: every page is page 1. The
// listing stops at the second page, the account counts as not wholly listed,
// and no forum is signed twice.
TEST_F(HostileReplies, APageThatIgnoresItsNumberIsListedOnceAndEachForumSignedOnce)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "per_page": 20,
                                   "forums": )"
                 + numberedForumsJson(45) + R"(}],
                     "faults": [{"path": "/f/like/mylike", "action": "first_page"}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(true, 3);
    const auto result = run({"sign", "--json"});

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(service->requestsTo("/f/like/mylike").size(), 2u);
    const auto perForum = signsPerForum();
    EXPECT_EQ(perForum.size(), 20u);
    for (const auto& [forum, count] : perForum)
        EXPECT_EQ(count, 1) << forum;
    const JsonValue outcome = outcomeOf(result);
    EXPECT_EQ(outcome.find("signed") ? outcome.find("signed")->number : -1, 20);
    ASSERT_NE(outcome.find("accounts"), nullptr);
    const auto& accounts = outcome.find("accounts")->array;
    ASSERT_EQ(accounts.size(), 1u);
    ASSERT_NE(accounts[0].find("listed"), nullptr) << "the account is not wholly listed";
    EXPECT_FALSE(accounts[0].find("listed")->boolean);
}

// A liked-forum page whose transfer stops before its Content-Length: the 3
// forums that came are no listing.
TEST_F(HostileReplies, APageCutShortIsNoListing)
{
    // The page stops just before the fourth forum's row.
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["f1", "f2", "f3", "f4", "f5"]}],
                     "faults": [{"path": "/f/like/mylike", "action": "cut", "count": 1,
                                 "keep_before": "<tr><td><a href=\"/f?kw=f4\""}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(true, 2);
    const auto result = run({"sign", "--json"});

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(service->requestsTo("/c/c/forum/sign").empty()) << "half a page signs nothing";
    const JsonValue outcome = outcomeOf(result);
    ASSERT_NE(outcome.find("accounts"), nullptr);
    const auto& accounts = outcome.find("accounts")->array;
    ASSERT_EQ(accounts.size(), 1u);
    ASSERT_NE(accounts[0].find("listed"), nullptr);
    EXPECT_FALSE(accounts[0].find("listed")->boolean);
}

struct SignFaultCase {
    const char* name;
    std::string fault; // for the sign or tbs endpoint
    friend void PrintTo(const SignFaultCase& c, std::ostream* out) { *out << c.name; }
};

class FalseSuccess : public HostileReplies, public ::testing::WithParamInterface<SignFaultCase> { };

// A reply that is not whole with status 200 is a failure, counted and
// recorded so: the run says failed, and `--remaining` tries the forum again.
TEST_P(FalseSuccess, IsAFailureThatTheNextRemainingRunSignsAgain)
{
    const std::string accounts = R"("accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}])";
    startService("{" + accounts + R"(, "faults": [)" + GetParam().fault + "]}");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(false, 1);
    const auto first = run({"sign", "--json"});

    EXPECT_EQ(first.status, 1) << first.err;
    const JsonValue outcome = outcomeOf(first);
    EXPECT_EQ(outcome.find("signed") ? outcome.find("signed")->number : -1, 0);
    EXPECT_EQ(outcome.find("failed") ? outcome.find("failed")->number : -1, 1);

    // The service answers properly now: what the history holds as failed is signed.
    ASSERT_TRUE(service->setScenario("{" + accounts + "}"));
    service->clearRequests();
    const auto again = run({"sign", "--remaining", "--json"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(service->requestsTo("/c/c/forum/sign").size(), 1u);
    EXPECT_EQ(service->signedForums(), (std::vector<std::pair<std::string, std::string>>{{"alice", "A1"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FalseSuccess,
    ::testing::Values(
        SignFaultCase{"JsonWithoutItsClosingBrace",
                      R"({"path": "/c/c/forum/sign", "action": "body", "body": "{\"error_code\":\"0\""})"},
        SignFaultCase{"BadGatewayWithASuccessBody", R"({"path": "/c/c/forum/sign", "action": "status", "code": 502,
                                                     "body": "{\"error_code\":\"0\"}"})"},
        SignFaultCase{"TransferCutShort",
                      R"({"path": "/c/c/forum/sign", "action": "cut", "body": "{\"error_code\":\"0\",\"time\":1}",
                          "keep": 17})"},
        SignFaultCase{"BrokenChunks", R"({"path": "/c/c/forum/sign", "action": "cut_chunked",
                                       "body": "{\"error_code\":\"0\",\"time\":1}", "keep": 17})"},
        SignFaultCase{"HugeSignReply", R"({"path": "/c/c/forum/sign", "action": "huge", "bytes": 60000000,
                                        "body": "{\"error_code\":\"0\"}"})"},
        SignFaultCase{"HugeTbsReply", R"({"path": "/dc/common/tbs", "action": "huge", "bytes": 60000000})"}),
    [](const ::testing::TestParamInfo<SignFaultCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace dovrane::test
