// Runs the service does not push back on: an account that is asked to slow
// down waits while the others go on, one tbs per account, accounts listed
// side by side. Against the fake service's per-account bucket of signs.

#include "sign/sign_run.h"
#include "present/window_presenter.h"

#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

using namespace std::chrono_literals;
using test::FakeForumService;
using test::RecordingWindow;
using ::testing::ElementsAreArray;

std::string forumsJson(const std::string& prefix, int count)
{
    std::string json = "[";
    for (int i = 1; i <= count; ++i)
        json += (i > 1 ? ", \"" : "\"") + prefix + std::to_string(i) + "\"";
    return json + "]";
}

std::string accountJson(const std::string& user, int forums)
{
    return R"({"user": ")" + user + R"(", "bduss": "tok)" + user + R"(", "forums": )" + forumsJson(user, forums) + "}";
}

class Pacing : public ::testing::Test {
protected:
    void start(const std::string& scenario, const std::vector<std::string>& users, int threads,
               PacingLimits limits)
    {
        service_ = std::make_unique<FakeForumService>(scenario);
        ASSERT_TRUE(service_->started());
        context_->events = std::make_shared<dovrane::WindowPresenter>(window_);
        context_->endpoints = service_->endpoints();
        context_->dataDir = dir_.path();
        context_->state.settings.threadCount = threads;
        for (const std::string& user : users)
            context_->state.accounts.push_back({user, "", "BDUSS=tok" + user});
        runner_ = std::make_unique<SignRunner>(limits);
    }

    void run()
    {
        ASSERT_EQ(runOneClickSign(context_, *runner_), OneClickStart::started);
        ASSERT_TRUE(test::waitUntil([&] { return !runner_->busy(); }, 120s));
    }

    // How often the run told that an account waits.
    int pausesOf(const std::string& user) const
    {
        int count = 0;
        for (const std::string& event : window_->events())
            count += event.starts_with("status0:[" + user + "]签到过快，暂停") ? 1 : 0;
        return count;
    }

    std::string summary() const { return window_->messages().empty() ? "" : window_->messages().back().text; }
    // The summary without the accounts' own lines that close it.
    std::string sections() const
    {
        const std::string text = summary();
        return text.substr(0, text.find("\r\n\r\n各账号签到情况："));
    }

    test::TempDir dir_;
    std::unique_ptr<FakeForumService> service_;
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    std::shared_ptr<AppContext> context_ = std::make_shared<AppContext>();
    std::unique_ptr<SignRunner> runner_;
};

TEST_F(Pacing, ABucketThatRefillsIsWaitedForAndEveryForumIsSigned)
{
    constexpr int threads = 8;
    start(R"({"sign_rate": {"per_second": 5, "burst": 20}, "accounts": [)" + accountJson("a", 60) + ", "
              + accountJson("b", 60) + ", " + accountJson("c", 60) + "]}",
          {"a", "b", "c"}, threads, {500ms, 4000ms, 10, 600000ms});
    run();

    EXPECT_EQ(service_->signedForums().size(), 180u);
    EXPECT_EQ(sections(), "签到完毕！\r\n\r\n\r\n\r\n\r\n") << "nothing failed";
    for (const char* user : {"a", "b", "c"})
        EXPECT_NE(summary().find(std::string("[") + user + "] 新签到 60 个，已签过 0 个，跳过 0 个，失败 0 个"),
                  std::string::npos)
            << summary();
    for (const auto& [user, pace] : service_->pace()) {
        EXPECT_GT(pausesOf(user), 0) << user << " met the bucket's limit";
        // Once an account waits it sends one request at a time, so each wait
        // costs one refused request; only the requests already in flight when
        // the bucket first ran dry come on top.
        EXPECT_LE(pace.refused, pausesOf(user) + threads - 1) << user;
    }
}

TEST_F(Pacing, ABucketThatNeverRefillsEndsTheRunWithinItsBoundsAndSaysWhy)
{
    start(R"({"sign_rate": {"per_second": 0, "burst": 3}, "accounts": [)" + accountJson("a", 8) + ", "
              + accountJson("b", 2) + "]}",
          {"a", "b"}, 3, {20ms, 80ms, 4, 400ms});
    context_->state.settings.retryFailed = true;
    run();

    // a signs three forums, b both of its own; the rest of a waits in vain.
    EXPECT_EQ(service_->signedForums().size(), 5u);
    const std::string text = sections();
    const std::string because = "其中贴吧要求放慢签到、多次等待后仍未签上的有：\r\n";
    ASSERT_NE(text.find(because), std::string::npos) << text;
    std::string named = text.substr(text.find(because) + because.size());
    std::vector<std::string> names;
    for (std::size_t open = named.find('['); open != std::string::npos; open = named.find('[', open + 1))
        names.push_back(named.substr(open + 1, named.find(']', open) - open - 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a4", "a5", "a6", "a7", "a8"}));
    // They are not signed again at the end: the service would refuse them again.
    EXPECT_EQ(text.find("其中补签失败的有：\r\n[a"), std::string::npos) << text;
}

TEST_F(Pacing, AStaleTbsIsFetchedAgainAndEveryForumIsSigned)
{
    start(R"({"tbs_lifetime": 5, "accounts": [)" + accountJson("a", 20) + "]}", {"a"}, 2, {});
    run();

    EXPECT_EQ(service_->signedForums().size(), 20u);
    EXPECT_EQ(summary(), "签到完毕！\r\n\r\n\r\n\r\n\r\n\r\n\r\n各账号签到情况：\r\n"
                         "[a] 新签到 20 个，已签过 0 个，跳过 0 个，失败 0 个");
    const int changes = service_->pace()["a"].tbsChanges;
    EXPECT_GE(changes, 3);
    // The first tbs, and one more after each change the run ran into.
    const auto tbsRequests = static_cast<int>(service_->requestsTo("/dc/common/tbs").size());
    EXPECT_GE(tbsRequests, 2);
    EXPECT_LE(tbsRequests, 1 + changes);
}

TEST_F(Pacing, EachTaskCostsOneSignRequestAndEachAccountOneTbs)
{
    start("{\"accounts\": [" + accountJson("a", 7) + ", " + accountJson("b", 5) + "]}", {"a", "b"}, 4, {});
    dir_.write("Sign_Tieba.txt", "L1\nL2\n");
    context_->state.settings.localForumFile = "Sign_Tieba.txt";
    run();

    EXPECT_EQ(service_->requestsTo("/c/c/forum/sign").size(), 16u);
    ASSERT_EQ(service_->requestsTo("/dc/common/tbs").size(), 2u);
    std::vector<std::string> cookies;
    for (const auto& request : service_->requestsTo("/dc/common/tbs"))
        cookies.push_back(request.header("Cookie").value_or(""));
    std::sort(cookies.begin(), cookies.end());
    EXPECT_EQ(cookies, (std::vector<std::string>{"BDUSS=toka", "BDUSS=tokb"}));
}

TEST_F(Pacing, AccountsAreListedSideBySideAndTheTaskOrderStays)
{
    // Each account's first liked page takes a second to come.
    start(R"({"faults": [{"path": "/f/like/mylike", "action": "delay", "ms": 1000, "count": 3}], "accounts": [)"
              + accountJson("a", 2) + ", " + accountJson("b", 2) + ", " + accountJson("c", 2) + "]}",
          {"a", "b", "c"}, 3, {});
    ASSERT_EQ(runOneClickSign(context_, *runner_), OneClickStart::started);
    // Started from its own thread while the caller's listing waits: all three
    // first pages were asked for before the first one could have come back.
    ASSERT_TRUE(test::waitUntil([&] { return !runner_->busy(); }, 60s));
    const auto pages = service_->requestsTo("/f/like/mylike");
    ASSERT_GE(pages.size(), 6u);
    std::vector<std::string> firstThree;
    for (std::size_t i = 0; i < 3; ++i)
        firstThree.push_back(pages[i].header("Cookie").value_or("") + "|" + pages[i].query);
    std::sort(firstThree.begin(), firstThree.end());
    EXPECT_EQ(firstThree[0], "BDUSS=toka|&pn=1");
    EXPECT_EQ(firstThree[1], "BDUSS=tokb|&pn=1");
    EXPECT_EQ(firstThree[2], "BDUSS=tokc|&pn=1");

    std::vector<std::string> order;
    for (const SignTask& task : runner_->counts().signTasks)
        order.push_back(task.userName + "/" + task.forumName);
    EXPECT_THAT(order, ElementsAreArray({"a/a1", "a/a2", "b/b1", "b/b2", "c/c1", "c/c2"}));
}

} // namespace
} // namespace dovrane
