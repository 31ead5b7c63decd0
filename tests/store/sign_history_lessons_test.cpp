// What the sign history keeps across days besides the attempts: forums set
// aside after answering "cannot be signed" on days in a row, and the pace
// each account was let sign at. Checked against the file with SQLite's own API.

#include "store/sign_history.h"
#include "support/sqlite_file.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dovrane {
namespace {

using test::SqliteFile;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t day1 = 20000;

class HistoryLessons : public ::testing::Test {
protected:
    void SetUp() override
    {
        SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
        ASSERT_FALSE(opened.problem) << describeHistoryProblem(opened.problem);
        history = std::move(opened.history);
    }

    void answer(std::int64_t day, const std::string& forum, ForumVerdict verdict, const std::string& code = "340006",
                const std::string& user = "alice")
    {
        ASSERT_FALSE(history->noteForumAnswers(day, {{user, forum, code, verdict}}));
    }

    // "forum code since tried" of every forum set aside.
    std::vector<std::string> setAside(const std::optional<std::string>& user = std::nullopt)
    {
        std::vector<SetAsideForum> forums;
        EXPECT_FALSE(history->setAsideForums(user, forums));
        std::vector<std::string> described;
        for (const SetAsideForum& forum : forums)
            described.push_back(forum.userName + "/" + forum.forumName + " " + forum.code + " "
                                + std::to_string(forum.sinceDay - day1) + " " + std::to_string(forum.triedDay - day1));
        return described;
    }

    TempDir dir;
    std::unique_ptr<SignHistory> history;
};

TEST_F(HistoryLessons, AForumIsSetAsideOnTheThirdDayInARowOfFinalAnswers)
{
    answer(day1, "closed", ForumVerdict::forumFinal);
    answer(day1, "closed", ForumVerdict::forumFinal); // a second run on the same day adds no day
    answer(day1 + 1, "closed", ForumVerdict::forumFinal);
    EXPECT_THAT(setAside(), IsEmpty());
    answer(day1 + 2, "closed", ForumVerdict::forumFinal, "2280015");
    EXPECT_THAT(setAside(), ElementsAre("alice/closed 2280015 2 2"));
}

TEST_F(HistoryLessons, ADayWithoutAFinalAnswerStartsTheCountAgain)
{
    // A gap of a day, a plain failure, a success: each breaks the row of days.
    answer(day1, "gap", ForumVerdict::forumFinal);
    answer(day1 + 1, "gap", ForumVerdict::forumFinal);
    answer(day1 + 3, "gap", ForumVerdict::forumFinal);
    answer(day1 + 4, "gap", ForumVerdict::forumFinal);
    answer(day1, "failed", ForumVerdict::forumFinal);
    answer(day1 + 1, "failed", ForumVerdict::failed, "110001");
    answer(day1 + 2, "failed", ForumVerdict::forumFinal);
    answer(day1 + 3, "failed", ForumVerdict::forumFinal);
    answer(day1, "back", ForumVerdict::forumFinal);
    answer(day1 + 1, "back", ForumVerdict::signedIn, "0");
    answer(day1 + 2, "back", ForumVerdict::forumFinal);
    answer(day1 + 3, "back", ForumVerdict::forumFinal);
    EXPECT_THAT(setAside(), IsEmpty());
    answer(day1 + 5, "gap", ForumVerdict::forumFinal);
    EXPECT_THAT(setAside(), ElementsAre("alice/gap 340006 5 5"));
}

TEST_F(HistoryLessons, ASetAsideForumIsDueEverySeventhDayAndBackAtOnceWhenSigned)
{
    for (int day = 0; day < 3; ++day)
        answer(day1 + day, "closed", ForumVerdict::forumFinal);
    std::vector<SetAsideForum> forums;
    ASSERT_FALSE(history->setAsideForums(std::nullopt, forums));
    ASSERT_EQ(forums.size(), 1u);
    EXPECT_FALSE(dueForTry(forums[0], day1 + 2 + 6));
    EXPECT_TRUE(dueForTry(forums[0], day1 + 2 + 7));

    // Tried on the 7th day, still closed: the next try is 7 days after that; it stays set aside since day 2.
    answer(day1 + 9, "closed", ForumVerdict::forumFinal);
    EXPECT_THAT(setAside(), ElementsAre("alice/closed 340006 2 9"));
    // Tried again and failed otherwise: still set aside, tried that day.
    answer(day1 + 16, "closed", ForumVerdict::failed, "");
    EXPECT_THAT(setAside(), ElementsAre("alice/closed 340006 2 16"));
    answer(day1 + 23, "closed", ForumVerdict::signedIn, "0");
    EXPECT_THAT(setAside(), IsEmpty());
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM forum_final_answers"), 0) << "nothing of its row of days is left";
}

TEST_F(HistoryLessons, TheUserBringsAForumBackByHandPerAccount)
{
    for (int day = 0; day < 3; ++day) {
        answer(day1 + day, "closed", ForumVerdict::forumFinal, "340006", "alice");
        answer(day1 + day, "closed", ForumVerdict::forumFinal, "340006", "bob");
    }
    EXPECT_THAT(setAside("bob"), ElementsAre("bob/closed 340006 2 2"));
    bool found = false;
    ASSERT_FALSE(history->bringBack("alice", "closed", found));
    EXPECT_TRUE(found);
    ASSERT_FALSE(history->bringBack("alice", "closed", found));
    EXPECT_FALSE(found);
    EXPECT_THAT(setAside(), ElementsAre("bob/closed 340006 2 2"));
    // Brought back, it needs three days in a row again.
    answer(day1 + 3, "closed", ForumVerdict::forumFinal, "340006", "alice");
    EXPECT_THAT(setAside("alice"), IsEmpty());
}

TEST_F(HistoryLessons, PacesAreKeptPerAccountAndReplacedByTheLatest)
{
    const std::string gbkName = "\xd5\xc5\xc8\xfd"; // 张三
    ASSERT_FALSE(history->setLearnedPaces({{"alice", {4.5, 18}}, {gbkName, {0.25, 3}}}, 1000));
    ASSERT_FALSE(history->setLearnedPaces({{"alice", {4.6, 19}}}, 2000));
    history.reset();
    SignHistory::Opened reopened = SignHistory::open(dir.path(), SignHistory::Access::read);
    ASSERT_TRUE(reopened.history);
    std::map<std::string, LearnedPace> paces;
    ASSERT_FALSE(reopened.history->learnedPaces(paces));
    ASSERT_EQ(paces.size(), 2u);
    EXPECT_DOUBLE_EQ(paces["alice"].perSecond, 4.6);
    EXPECT_DOUBLE_EQ(paces["alice"].burst, 19);
    EXPECT_DOUBLE_EQ(paces[gbkName].perSecond, 0.25);
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT learned_ms FROM account_paces JOIN names ON names.id = account "
                          "WHERE bytes = CAST('alice' AS BLOB)"),
              2000);
}

TEST_F(HistoryLessons, AHistoryOfTheVersionBeforeIsUpgradedKeepingItsRows)
{
    std::int64_t run = 0;
    ASSERT_FALSE(history->beginRun("test", 1, 1, run));
    ASSERT_FALSE(history->append(run, {{1, "alice", "A1", "0", AttemptKind::first, false, true, 5}}));
    history.reset();
    {
        SqliteFile raw(dir / historyFileName, SqliteFile::Mode::write);
        ASSERT_EQ(raw.execute("DROP TABLE forum_final_answers; DROP TABLE account_paces; PRAGMA user_version = 2"), 0)
            << raw.error();
    }
    // Read as it is, the old file has nothing set aside and no pace.
    SignHistory::Opened read = SignHistory::open(dir.path(), SignHistory::Access::read);
    ASSERT_TRUE(read.history);
    std::vector<SetAsideForum> forums;
    EXPECT_FALSE(read.history->setAsideForums(std::nullopt, forums));
    std::map<std::string, LearnedPace> paces;
    EXPECT_FALSE(read.history->learnedPaces(paces));
    EXPECT_TRUE(forums.empty() && paces.empty());
    read.history.reset();

    SetUp();
    ASSERT_TRUE(history);
    answer(day1, "closed", ForumVerdict::forumFinal);
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 1);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM forum_final_answers"), 1);
}

} // namespace
} // namespace dovrane
