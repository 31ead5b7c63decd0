// An account that follows as many forums as the service lets it (2,000):
// every one is listed, page after page, and every one is signed.

#include "sign/sign_run.h"

#include "support/fake_forum_service.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dovrane {
namespace {

using namespace std::chrono_literals;

TEST(LongFollowedList, TwoThousandForumsAreAllListedAndAllSigned)
{
    constexpr int forums = 2000;
    std::string names;
    for (int i = 1; i <= forums; ++i)
        names += (i > 1 ? ", \"" : "\"") + std::string("f") + std::to_string(i) + "\"";
    test::FakeForumService service(R"({"accounts": [{"user": "alice", "bduss": "tokA", "forums": [)" + names + "]}]}");
    ASSERT_TRUE(service.started());
    test::TempDir dir;
    auto context = std::make_shared<AppContext>();
    context->endpoints = service.endpoints();
    context->dataDir = dir.path();
    context->state.settings.threadCount = 32;
    context->state.accounts.push_back({"alice", "", "BDUSS=tokA"});

    SignRunner runner;
    ASSERT_EQ(runOneClickSign(context, runner), OneClickStart::started);
    ASSERT_TRUE(test::waitUntil([&] { return !runner.busy(); }, 300s));

    // 20 forums a page: 100 pages and the empty one after them.
    EXPECT_EQ(service.requestsTo("/f/like/mylike").size(), 101u);
    const SignRunSnapshot counts = runner.counts();
    std::set<std::string> tasks;
    for (const SignTask& task : counts.signTasks)
        tasks.insert(task.forumName);
    EXPECT_EQ(tasks.size(), static_cast<std::size_t>(forums));
    EXPECT_TRUE(tasks.contains("f1") && tasks.contains("f2000"));
    EXPECT_EQ(counts.successCount, forums);
    EXPECT_EQ(service.signedForums().size(), static_cast<std::size_t>(forums));
    EXPECT_EQ(service.requestsTo("/c/c/forum/sign").size(), static_cast<std::size_t>(forums));
}

} // namespace
} // namespace dovrane
