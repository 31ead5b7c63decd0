// The account summary: counting the forums of all accounts and writing the
// status bar, on the caller's thread.

#include "forum/account_summary.h"
#include "forum/forum_test_support.h"
#include "present/run_texts.h"
#include "support/recording_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace dovrane::test {
namespace {

using ::testing::ElementsAre;

// A page with `matches` name-pattern matches and nothing else.
// Names n<first>, n<first + 1>, ...: pages of other forums take other firsts.
std::string pageWithMatches(int matches, int first = 0)
{
    std::string page = "<html>";
    for (int i = first; i < first + matches; ++i)
        page += R"(<a href="/f?kw=n)" + std::to_string(i) + R"(">x</a>)";
    return page + "</html>";
}

std::string forumsJson(int count)
{
    std::string json = "[";
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "\"f%d\"", i);
        json += (i > 1 ? "," : "") + std::string(name);
    }
    return json + "]";
}

// alice follows 45 forums (three pages), bobby 5, carol none.
const std::string summaryScenario = R"({"accounts": [
    {"user": "alice", "bduss": "TOKA", "per_page": 20, "forums": )"
    + forumsJson(45) + R"(},
    {"user": "bobby", "bduss": "TOKB", "forums": )"
    + forumsJson(5) + R"(},
    {"user": "carol", "bduss": "TOKC"}]})";

const AccountEntry alice{"alice", "", "BDUSS=TOKA"};
const AccountEntry bobby{"bobby", "", "BDUSS=TOKB"};
const AccountEntry carol{"carol", "", "BDUSS=TOKC"};

class AccountSummary : public ::testing::Test {
protected:
    void start(const std::string& scenario = summaryScenario)
    {
        service = forumService(scenario);
        ASSERT_NE(service, nullptr);
        endpoints = service->endpoints();
    }

    size_t pageRequests() const { return service->requestsTo("/f/like/mylike").size(); }

    FakeForumService* service = nullptr;
    ServiceEndpoints endpoints;
    TempDir dir;
};

TEST_F(AccountSummary, LocalLinesCountOncePerAccount)
{
    start();
    const auto file = dir.write("Sign_Tieba.txt", "a\r\nb\r\n吧\r\n");
    // carol follows nothing: only the local lines count, one page request each.
    EXPECT_EQ(countForums(endpoints, {carol, carol}, file), 6);
    EXPECT_EQ(pageRequests(), 2u);
}

TEST_F(AccountSummary, EveryLineCountsEvenEmptyOnes)
{
    start();
    const auto file = dir.write("list.txt", "a\n\nb\nlast without ending");
    EXPECT_EQ(countForums(endpoints, {carol}, file), 4);
}

TEST_F(AccountSummary, AMissingLocalFileHasNoLines)
{
    start();
    EXPECT_EQ(countForums(endpoints, {carol}, dir.path() / "missing.txt"), 0);
    EXPECT_EQ(countForums(endpoints, {carol}, dir.path()), 0);
    EXPECT_EQ(countForums(endpoints, {carol}, {}), 0);
}

TEST_F(AccountSummary, PagesOfAllAccountsAddAThirdOfTheirMatches)
{
    start();
    const auto file = dir.write("Sign_Tieba.txt", "x\ny\nz\n");
    EXPECT_EQ(countForums(endpoints, {alice, bobby, carol}, file), 3 * 3 + 45 + 5);
    // alice: 3 pages and the empty one; bobby: 1 and the empty one; carol: 1.
    EXPECT_EQ(pageRequests(), 4u + 2u + 1u);
}

TEST_F(AccountSummary, EachPagesRemainderIsDroppedAtOnce)
{
    // 7 matches add 2 and 2 matches add 0 (not 9 / 3 = 3 over both).
    start(R"({"accounts": [{"user": "carol", "bduss": "TOKC"}], "faults": [)"
          + bodyFault("/f/like/mylike?&pn=1", pageWithMatches(7)) + ","
          + bodyFault("/f/like/mylike?&pn=2", pageWithMatches(2, 7)) + "]}");
    EXPECT_EQ(countForums(endpoints, {carol}, {}), 2);
    EXPECT_EQ(pageRequests(), 3u);
}

TEST_F(AccountSummary, APageThatIgnoresItsNumberIsCountedOnce)
{
    // Page 1 whatever number is asked: the count stops at the page that adds nothing.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 20, "forums": )" + forumsJson(45)
          + R"(}], "faults": [{"path": "/f/like/mylike", "action": "first_page"}]})");
    EXPECT_EQ(countForums(endpoints, {alice}, {}), 20);
    EXPECT_EQ(pageRequests(), 2u);
}

TEST_F(AccountSummary, AFailedPageEndsThatAccountOnly)
{
    start(summaryScenario.substr(0, summaryScenario.size() - 1) + R"(, "faults": [)"
          + R"({"path": "/f/like/mylike?&pn=2", "action": "drop", "count": 1}]})");
    // alice stops after her first page (20); bobby is counted in full.
    EXPECT_EQ(countForums(endpoints, {alice, bobby}, {}), 20 + 5);
}

// Each summary the listing tells, as "accounts/locked/forums" ("?" while counting).
std::vector<std::string> summaries(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                                   const std::filesystem::path& file)
{
    std::vector<std::string> told;
    summarizeAccounts(endpoints, accounts, file, [&](const dovrane::AccountSummary& summary) {
        told.push_back(std::to_string(summary.accounts) + "/" + std::to_string(summary.locked) + "/"
                       + (summary.forumsKnown ? std::to_string(summary.forums) : std::string("?")));
    });
    return told;
}

// How the window shows the two summaries.
TEST(AccountSummaryTexts, TheStatusBarPartsSayTheCounts)
{
    EXPECT_EQ(accountsPartText(dovrane::AccountSummary{2, 0, false, 0}), "账号：[2]个");
    EXPECT_EQ(accountsPartText(dovrane::AccountSummary{2, 1, true, 48}), "账号：[2]个(1个已锁定)");
    EXPECT_EQ(forumsPartText(dovrane::AccountSummary{2, 0, false, 0}), "贴吧数：...");
    EXPECT_EQ(forumsPartText(dovrane::AccountSummary{2, 0, true, 56}), "贴吧数：[56]个");
}

TEST_F(AccountSummary, WritesAccountsThenCountingThenTheCount)
{
    start();
    const auto file = dir.write("Sign_Tieba.txt", "x\ny\nz\n");
    EXPECT_THAT(summaries(endpoints, {alice, bobby}, file), ElementsAre("2/0/?", "2/0/56"));
}

TEST_F(AccountSummary, LockedAccountsAreMarkedAndCountNothing)
{
    start();
    const auto file = dir.write("Sign_Tieba.txt", "x\ny\nz\n");
    const AccountEntry lockedBobby{"bobby", "", "", true};
    // alice: 3 local lines and 45 liked forums; bobby signs nothing.
    EXPECT_THAT(summaries(endpoints, {alice, lockedBobby}, file), ElementsAre("2/1/?", "2/1/48"));
    EXPECT_EQ(pageRequests(), 4u) << "no page is fetched for the locked account";
}

TEST_F(AccountSummary, NoAccountsEndsWithZero)
{
    start();
    const auto file = dir.write("Sign_Tieba.txt", "x\ny\nz\n");
    EXPECT_THAT(summaries(endpoints, {}, file), ElementsAre("0/0/?", "0/0/0"));
    EXPECT_EQ(pageRequests(), 0u);
}

} // namespace
} // namespace dovrane::test
