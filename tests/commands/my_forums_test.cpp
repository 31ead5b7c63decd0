// The my-forums rows and the ticked forums' save.

#include "commands/my_forums.h"

#include "commands/app_test_support.h"
#include "store/do_not_sign_list.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dovrane::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows asRows(const std::vector<ForumRow>& rows)
{
    Rows out;
    for (const ForumRow& row : rows)
        out.push_back({row.name, row.experience, row.level});
    return out;
}

class MyForums : public AppFixture { };

TEST_F(MyForums, RowsPairEachNameWithItsPagesFigures)
{
    startService(R"({"accounts": [{"user": "a", "bduss": "tokA", "per_page": 2, "forums": [
        {"name": "李毅", "level": 5, "exp": 123}, {"name": "a b", "level": 12, "exp": 4}, {"name": "c", "level": 1, "exp": 0}]}]})");
    std::vector<Rows> pages;
    listForumRows(context->endpoints, "BDUSS=tokA", [&](std::vector<ForumRow> rows) {
        pages.push_back(asRows(rows));
        return true;
    });
    ASSERT_EQ(pages.size(), 2u) << "two pages of two and one";
    EXPECT_EQ(pages[0], (Rows{{"李毅", "123", "5"}, {pages[0][1][0], "4", "12"}}));
    EXPECT_EQ(pages[1], (Rows{{"c", "0", "1"}}));
}

TEST_F(MyForums, ATakenOverListingStopsAtOnce)
{
    startService(R"({"accounts": [{"user": "a", "bduss": "tokA", "per_page": 1, "forums": ["x", "y", "z"]}]})");
    int pages = 0;
    listForumRows(context->endpoints, "BDUSS=tokA", [&](std::vector<ForumRow>) {
        ++pages;
        return false;
    });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(service->requestsTo("/f/like/mylike").size(), 1u);
}

TEST_F(MyForums, TickedForumsAreAddedAfterTheOnesStored)
{
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"old"}));
    EXPECT_TRUE(saveTickedAsDoNotSign(dir.path(), {"x", "y"}));
    EXPECT_TRUE(saveTickedAsDoNotSign(dir.path(), {}));
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"old", "x", "y"}));

    std::filesystem::remove(dir / "Sign_NO.dat");
    std::filesystem::create_directories(dir / "Sign_NO.dat" / "x");
    EXPECT_FALSE(saveTickedAsDoNotSign(dir.path(), {"z"}));
}

} // namespace
} // namespace dovrane::test
