// The sign history's file: what it keeps of each attempt, the daily counts
// and streaks it rolls up, and what it does with files it cannot use. The
// file is read back with SQLite's own API beside the program's queries.

#include "store/history_writer.h"
#include "store/sign_history.h"
#include "support/sqlite_file.h"
#include "support/temp_dir.h"
#include "text/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace dovrane {
namespace {

namespace fs = std::filesystem;
using test::SqliteFile;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Milliseconds of a moment given in China time (UTC+8).
std::int64_t chinaTime(int year, unsigned month, unsigned day, int hour, int minute)
{
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return toUnixMillis(date + hours(hour - 8) + minutes(minute));
}

const std::int64_t may1 = serviceDayOfMillis(chinaTime(2024, 5, 1, 12, 0));

HistoryAttempt attempt(const std::string& user, const std::string& forum, std::int64_t at, const std::string& code,
                       AttemptKind kind = AttemptKind::first, bool skipped = false)
{
    return {at, user, forum, code, kind, skipped, code == "0" || code == "160002", 42};
}

// Noon (China time) of a day counted from 1 May 2024.
std::int64_t noonOf(std::int64_t day)
{
    return toUnixMillis(serviceDayStart(day)) + 12LL * 3600 * 1000;
}

class SignHistoryTest : public ::testing::Test {
protected:
    std::unique_ptr<SignHistory> openForRecording()
    {
        SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
        EXPECT_FALSE(opened.problem) << describeHistoryProblem(opened.problem);
        return std::move(opened.history);
    }

    // A run of the given attempts, written as one batch.
    void record(const std::vector<HistoryAttempt>& attempts, int taskTotal = -1)
    {
        auto history = openForRecording();
        ASSERT_TRUE(history);
        std::int64_t run = 0;
        ASSERT_FALSE(history->beginRun("test", attempts.empty() ? 0 : attempts.front().atMillis,
                                       taskTotal < 0 ? static_cast<int>(attempts.size()) : taskTotal, run));
        ASSERT_FALSE(history->append(run, attempts));
    }

    fs::path file() const { return dir / historyFileName; }

    TempDir dir;
};

TEST_F(SignHistoryTest, EachAttemptIsOneRowWithItsServiceDay)
{
    const std::int64_t beforeMidnight = chinaTime(2024, 5, 1, 23, 59);
    const std::int64_t afterMidnight = chinaTime(2024, 5, 2, 0, 1);
    record({attempt("alice", "A1", beforeMidnight, "0"),
            attempt("alice", "A2", beforeMidnight + 500, "340006"),
            attempt("alice", "A2", afterMidnight, "0", AttemptKind::retry),
            attempt("alice", "Common", afterMidnight + 1, "0", AttemptKind::first, true),
            attempt("alice", "A3", afterMidnight + 2, "")});

    SqliteFile raw(file());
    ASSERT_TRUE(raw.opened());
    const auto rows = raw.rows("SELECT at_ms, day, (SELECT bytes FROM names WHERE id = forum), code, kind, skipped, "
                               "signed, elapsed_ms FROM attempts ORDER BY id");
    using Row = std::vector<std::string>;
    const std::string may1Text = std::to_string(may1);
    const std::string may2Text = std::to_string(may1 + 1);
    EXPECT_THAT(rows, ElementsAre(Row{std::to_string(beforeMidnight), may1Text, "A1", "0", "0", "0", "1", "42"},
                                  Row{std::to_string(beforeMidnight + 500), may1Text, "A2", "340006", "0", "0", "0", "42"},
                                  Row{std::to_string(afterMidnight), may2Text, "A2", "0", "1", "0", "1", "42"},
                                  Row{std::to_string(afterMidnight + 1), may2Text, "Common", "0", "0", "1", "1", "42"},
                                  Row{std::to_string(afterMidnight + 2), may2Text, "A3", "", "0", "0", "0", "42"}));
    EXPECT_EQ(formatServiceDay(may1), "2024-05-01");
}

TEST_F(SignHistoryTest, EachForumCountsOnceADayByItsBestResult)
{
    const std::int64_t at = noonOf(may1);
    // Per forum, its attempts of the day in order, and what the day counts it as.
    struct Case {
        std::string forum;
        std::vector<std::string> codes; // "skip" for a skipped attempt
    };
    const std::vector<Case> cases = {
        {"failedThenSigned", {"160003", "0"}}, // counts as signed
        {"signedThenFailed", {"160002", "1"}}, // signed
        {"skippedOnly", {"skip"}}, // skipped
        {"failedOnly", {"340006", "340006"}}, // failed
        {"skippedThenFailed", {"skip", ""}}, // failed
    };
    std::vector<HistoryAttempt> attempts;
    int offset = 0;
    for (const Case& c : cases)
        for (const std::string& code : c.codes) {
            const bool skipped = code == "skip";
            attempts.push_back(attempt("alice", c.forum, at + offset++, skipped ? "0" : code,
                                       AttemptKind::first, skipped));
        }
    attempts.push_back(attempt("bob", "failedOnly", at, "0"));
    record(attempts);

    SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::read);
    ASSERT_TRUE(opened.history);
    std::vector<DayTally> tallies;
    ASSERT_FALSE(opened.history->dayTallies(may1 - 30, may1, std::nullopt, tallies));
    ASSERT_EQ(tallies.size(), 2u);
    EXPECT_EQ(tallies[0].userName, "alice");
    EXPECT_EQ(std::tuple(tallies[0].day, tallies[0].signedIn, tallies[0].failed, tallies[0].skipped),
              std::tuple(may1, 2, 2, 1));
    EXPECT_EQ(std::tuple(tallies[1].userName, tallies[1].signedIn, tallies[1].failed), std::tuple("bob", 1, 0));

    std::set<std::pair<std::string, std::string>> signedPairs;
    ASSERT_FALSE(opened.history->signedOn(may1, signedPairs));
    EXPECT_THAT(signedPairs, UnorderedElementsAre(Pair("alice", "failedThenSigned"), Pair("alice", "signedThenFailed"),
                                                  Pair("bob", "failedOnly")));
    signedPairs.clear();
    ASSERT_FALSE(opened.history->signedOn(may1 + 1, signedPairs));
    EXPECT_TRUE(signedPairs.empty());

    std::vector<FailingForum> failing;
    ASSERT_FALSE(opened.history->failingForums(may1 - 30, may1, std::string("alice"), 5, failing));
    ASSERT_EQ(failing.size(), 2u);
    EXPECT_EQ(failing[0].forumName, "failedOnly");
    EXPECT_EQ(failing[1].forumName, "skippedThenFailed");
}

TEST_F(SignHistoryTest, FailingForumsAreTheOnesThatFailedOnTheMostDays)
{
    std::vector<HistoryAttempt> attempts;
    for (std::int64_t day = may1 - 9; day <= may1; ++day) {
        attempts.push_back(attempt("alice", "always", noonOf(day), "340006"));
        if (day % 3 == 0)
            attempts.push_back(attempt("alice", "sometimes", noonOf(day), "160003"));
        attempts.push_back(attempt("alice", "fine", noonOf(day), "0"));
        // Failed first, then signed by the re-sign: not a failing day.
        attempts.push_back(attempt("alice", "recovered", noonOf(day), "160003"));
        attempts.push_back(attempt("alice", "recovered", noonOf(day) + 1, "0", AttemptKind::retry));
    }
    record(attempts);
    auto history = openForRecording();
    std::vector<FailingForum> failing;
    ASSERT_FALSE(history->failingForums(may1 - 9, may1, std::nullopt, 5, failing));
    ASSERT_EQ(failing.size(), 2u);
    EXPECT_EQ(std::tuple(failing[0].forumName, failing[0].failedDays, failing[0].lastFailedDay),
              std::tuple("always", 10, may1));
    EXPECT_EQ(failing[1].forumName, "sometimes");
    EXPECT_GE(failing[1].failedDays, 3);
    // A shorter range counts only its own days.
    failing.clear();
    ASSERT_FALSE(history->failingForums(may1 - 1, may1, std::nullopt, 1, failing));
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_EQ(std::tuple(failing[0].forumName, failing[0].failedDays), std::tuple("always", 2));
}

TEST_F(SignHistoryTest, StreaksCountTheDaysSignedInARow)
{
    struct Case {
        std::string forum;
        // Days (from 1 May) of its attempts, in the order they were written; a
        // negative day is a failed attempt on that day.
        std::vector<int> days;
        int lastDay;
        int streak;
    };
    const std::vector<Case> cases = {
        {"threeInARow", {0, 1, 2}, 2, 3},
        {"gap", {0, 2}, 2, 1},
        {"twiceADay", {0, 0, 1, 1}, 1, 2},
        {"olderDayLater", {3, 2}, 3, 1},
        {"failedBetween", {4, -5, 6}, 6, 1},
        {"failedAfter", {7, 8, -9}, 8, 2},
    };
    std::vector<HistoryAttempt> attempts;
    for (const Case& c : cases)
        for (const int day : c.days) {
            const std::int64_t at = noonOf(may1 + (day < 0 ? -day : day));
            attempts.push_back(attempt("alice", c.forum, at, day < 0 ? "340006" : "0"));
        }
    attempts.push_back(attempt("bob", "threeInARow", noonOf(may1), "0"));
    // Written in many small batches, as a run writes them.
    for (std::size_t i = 0; i < attempts.size(); ++i)
        record({attempts[i]});

    auto history = openForRecording();
    std::map<std::string, ForumStreak> streaks;
    ASSERT_FALSE(history->forumStreaks("alice", streaks));
    ASSERT_EQ(streaks.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forum);
        EXPECT_EQ(streaks[c.forum].lastSignedDay, may1 + c.lastDay);
        EXPECT_EQ(streaks[c.forum].days, c.streak);
    }
    streaks.clear();
    ASSERT_FALSE(history->forumStreaks("bob", streaks));
    EXPECT_EQ(streaks["threeInARow"].days, 1);
}

TEST_F(SignHistoryTest, NamesAndCodesAreKeptByteForByte)
{
    // Not all of these are valid GBK, and some differ only in case or a space.
    const std::vector<std::string> forums = {
        "\xC0\xEE\xD2\xE3", "\x81", "a\x80" "b", "\xFF\xFE\xFD", "abc", "ABC", "abc ", std::string("x\0y", 3)};
    const std::string user = "\xD5\xC5\xC8\xFD\x80";
    std::vector<HistoryAttempt> attempts;
    for (const std::string& forum : forums)
        attempts.push_back(attempt(user, forum, noonOf(may1), "0"));
    attempts.push_back(attempt(user, "oddCode", noonOf(may1), std::string("\xB4\xED\0", 3)));
    record(attempts);

    SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::read);
    ASSERT_TRUE(opened.history);
    std::set<std::pair<std::string, std::string>> signedPairs;
    ASSERT_FALSE(opened.history->signedOn(may1, signedPairs));
    std::set<std::pair<std::string, std::string>> expected;
    for (const std::string& forum : forums)
        expected.emplace(user, forum);
    EXPECT_EQ(signedPairs, expected);
    std::vector<std::string> users;
    ASSERT_FALSE(opened.history->userNames(users));
    EXPECT_THAT(users, ElementsAre(user));
    SqliteFile raw(file());
    EXPECT_EQ(raw.rows("SELECT code FROM attempts ORDER BY id DESC LIMIT 1").at(0).at(0), std::string("\xB4\xED\0", 3));
}

// A file that the history cannot use, as it may be found in the data directory.
struct BadFile {
    const char* name;
    HistoryProblem::Kind kind;
    void (*make)(const fs::path& file);
};

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

const BadFile badFiles[] = {
    {"text", HistoryProblem::Kind::damaged,
     [](const fs::path& file) { writeBytes(file, std::string(8192, 'x') + "not a database"); }},
    {"overwrittenHeader", HistoryProblem::Kind::damaged,
     [](const fs::path& file) {
         {
             SignHistory::Opened made = SignHistory::open(file.parent_path(), SignHistory::Access::record);
             std::int64_t run = 0;
             ASSERT_FALSE(made.history->beginRun("test", 1, 1, run));
         }
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         bytes.write("garbage garbage!", 16);
     }},
    {"anotherProgramsDatabase", HistoryProblem::Kind::foreign,
     [](const fs::path& file) {
         SqliteFile other(file, SqliteFile::Mode::create);
         ASSERT_EQ(other.execute("CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('x')"), SQLITE_OK);
     }},
    {"anotherApplicationId", HistoryProblem::Kind::foreign,
     [](const fs::path& file) {
         SqliteFile other(file, SqliteFile::Mode::create);
         ASSERT_EQ(other.execute("PRAGMA application_id = 12345; CREATE TABLE t (x)"), SQLITE_OK);
     }},
    {"laterVersion", HistoryProblem::Kind::newer,
     [](const fs::path& file) {
         {
             SignHistory::Opened made = SignHistory::open(file.parent_path(), SignHistory::Access::record);
             ASSERT_TRUE(made.history);
         }
         SqliteFile later(file, SqliteFile::Mode::write);
         ASSERT_EQ(later.execute("PRAGMA user_version = " + std::to_string(historySchemaVersion + 1)
                                 + "; CREATE TABLE added_later (x)"),
                   SQLITE_OK);
     }},
};

TEST_F(SignHistoryTest, AFileItCannotUseIsToldAndKeptNeverOverwritten)
{
    for (const BadFile& bad : badFiles) {
        SCOPED_TRACE(bad.name);
        TempDir place;
        const fs::path file = place / historyFileName;
        bad.make(file);
        const std::string bytes = place.read(historyFileName);
        ASSERT_FALSE(bytes.empty());

        // Reading changes nothing.
        SignHistory::Opened read = SignHistory::open(place.path(), SignHistory::Access::read);
        EXPECT_FALSE(read.history);
        EXPECT_EQ(read.problem.kind, bad.kind);
        EXPECT_EQ(place.read(historyFileName), bytes);

        SignHistory::Opened recording = SignHistory::open(place.path(), SignHistory::Access::record);
        EXPECT_FALSE(recording.history);
        EXPECT_EQ(recording.problem.kind, bad.kind);
        EXPECT_FALSE(describeHistoryProblem(recording.problem).empty());
        if (bad.kind == HistoryProblem::Kind::newer) {
            // A later version's file stays where that version will look for it.
            EXPECT_TRUE(recording.problem.keptAside.empty());
            EXPECT_EQ(place.read(historyFileName), bytes);
            EXPECT_EQ(SignHistory::open(place.path(), SignHistory::Access::record).problem.kind, bad.kind);
            continue;
        }
        // Moved aside whole, under a name that says why; the next run starts a new history.
        ASSERT_FALSE(recording.problem.keptAside.empty());
        EXPECT_EQ(recording.problem.keptAside.parent_path(), place.path());
        EXPECT_THAT(recording.problem.keptAside.filename().string(),
                    ::testing::StartsWith(bad.kind == HistoryProblem::Kind::foreign ? "history.sqlite3.foreign-"
                                                                                    : "history.sqlite3.damaged-"));
        EXPECT_EQ(place.read(recording.problem.keptAside.filename().string()), bytes);
        EXPECT_THAT(describeHistoryProblem(recording.problem, "本次签到不记录"),
                    ::testing::EndsWith("，本次签到不记录；原文件已改名保留为 "
                                        + recording.problem.keptAside.filename().string()));
        EXPECT_FALSE(fs::exists(file));
        SignHistory::Opened fresh = SignHistory::open(place.path(), SignHistory::Access::record);
        EXPECT_TRUE(fresh.history);

        // A second bad file in the same second gets a name of its own.
        fresh.history.reset();
        fs::remove(file);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
        bad.make(file);
        SignHistory::Opened again = SignHistory::open(place.path(), SignHistory::Access::record);
        ASSERT_FALSE(again.problem.keptAside.empty());
        EXPECT_NE(again.problem.keptAside, recording.problem.keptAside);
        EXPECT_EQ(place.read(recording.problem.keptAside.filename().string()), bytes);
    }
}

TEST_F(SignHistoryTest, AHistoryLockedByAnotherWriterIsToldAsBusy)
{
    record({attempt("alice", "A1", noonOf(may1), "0")});
    SqliteFile other(file(), SqliteFile::Mode::write);
    ASSERT_EQ(other.execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM settings"), SQLITE_OK);
    EXPECT_EQ(SignHistory::open(dir.path(), SignHistory::Access::record).problem.kind, HistoryProblem::Kind::busy);
    EXPECT_EQ(SignHistory::open(dir.path(), SignHistory::Access::read).problem.kind, HistoryProblem::Kind::busy);
    EXPECT_TRUE(fs::exists(file())) << "a locked file is nobody's to move";
}

TEST_F(SignHistoryTest, ANewHistoryIsOwnerOnlyInWriteAheadLogModeAtTheCurrentVersion)
{
    auto history = openForRecording();
    ASSERT_TRUE(history);
    std::int64_t run = 0;
    ASSERT_FALSE(history->beginRun("test", 1, 0, run));
    struct stat info {};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        ASSERT_EQ(::stat((file().string() + suffix).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    SqliteFile raw(file());
    EXPECT_EQ(raw.rows("PRAGMA journal_mode").at(0).at(0), "wal");
    EXPECT_EQ(raw.integer("PRAGMA user_version"), historySchemaVersion);
    EXPECT_EQ(raw.integer("PRAGMA application_id"), 0x44565248);

    // Reading a history that is not there makes none.
    TempDir empty;
    SignHistory::Opened read = SignHistory::open(empty.path(), SignHistory::Access::read);
    EXPECT_TRUE(read.missing);
    EXPECT_FALSE(read.problem);
    EXPECT_FALSE(fs::exists(empty / historyFileName));
}

TEST_F(SignHistoryTest, AnEmptyFileBecomesAHistoryAndAReopenedOneKeepsItsRows)
{
    writeBytes(file(), "");
    record({attempt("alice", "A1", noonOf(may1), "0")});
    record({attempt("alice", "A2", noonOf(may1 + 1), "0")});
    SqliteFile raw(file());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 2);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM runs"), 2);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), historySchemaVersion);
}

TEST_F(SignHistoryTest, PruningDropsOldAttemptsAndOldDaysButKeepsTheDailyCounts)
{
    const std::int64_t today = may1 + 500;
    record({attempt("alice", "old", noonOf(today - historyDailyDays - 1), "0"),
            attempt("alice", "old", noonOf(today - historyAttemptDays - 1), "0"),
            attempt("alice", "kept", noonOf(today - historyAttemptDays), "0"),
            attempt("alice", "kept", noonOf(today), "0")});
    auto history = openForRecording();
    ASSERT_FALSE(history->prune(today));
    SqliteFile raw(file());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 2);
    EXPECT_EQ(raw.integer("SELECT min(day) FROM attempts"), today - historyAttemptDays);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM forum_days"), 3);
    std::vector<DayTally> tallies;
    ASSERT_FALSE(history->dayTallies(today - 1000, today, std::nullopt, tallies));
    EXPECT_EQ(tallies.size(), 4u);
}

TEST_F(SignHistoryTest, OnlyRunsThatGotThroughAllTheirTasksAreFinished)
{
    auto history = openForRecording();
    const auto run = [&](int total, const std::vector<HistoryAttempt>& attempts, std::int64_t started) {
        std::int64_t id = 0;
        EXPECT_FALSE(history->beginRun("window", started, total, id));
        EXPECT_FALSE(history->append(id, attempts));
    };
    const std::int64_t at = noonOf(may1);
    run(2, {attempt("a", "f1", at, "0"), attempt("a", "f2", at + 10, "1"), attempt("a", "f2", at + 20, "0", AttemptKind::retry)},
        at - 5);
    run(3, {attempt("a", "f1", at + 100, "0"), attempt("a", "f2", at + 110, "0")}, at + 90); // killed half-way
    run(0, {}, at + 200); // nothing was left to sign
    run(2, {attempt("a", "f1", at + 300, "1"), attempt("a", "f1", at + 310, "0", AttemptKind::retry)}, at + 290);

    std::vector<FinishedRun> runs;
    ASSERT_FALSE(history->finishedRuns(0, runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].endedMillis, at + 20);
    EXPECT_EQ(runs[0].origin, "window");
    EXPECT_EQ(runs[1].endedMillis, at + 200);

    // The log was cleared after the first.
    ASSERT_FALSE(history->setLogClearedAt(at + 50));
    std::int64_t cleared = 0;
    ASSERT_FALSE(history->logClearedAt(cleared));
    EXPECT_EQ(cleared, at + 50);
    runs.clear();
    ASSERT_FALSE(history->finishedRuns(cleared, runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endedMillis, at + 200);
}

TEST(HistoryWriter, KeepsEveryAttemptAddedFromManyThreadsInSmallBatches)
{
    TempDir dir;
    SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
    ASSERT_TRUE(opened.history);
    std::int64_t run = 0;
    ASSERT_FALSE(opened.history->beginRun("test", 1, 2000, run));
    int told = 0;
    HistoryWriter writer(std::move(opened.history), run, dir.path(), [&](const HistoryProblem&) { ++told; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                writer.add(attempt("user" + std::to_string(t), "forum" + std::to_string(i), noonOf(may1), "0"));
                if (i % 50 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    writer.flush();
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 2000);
    EXPECT_EQ(raw.integer("SELECT first_attempts FROM runs"), 2000);
    writer.close();
    EXPECT_EQ(told, 0);
}

TEST(HistoryWriter, WritesWhatItHoldsWhenClosedAndWaitsOutAShortLock)
{
    TempDir dir;
    SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
    ASSERT_TRUE(opened.history);
    std::int64_t run = 0;
    ASSERT_FALSE(opened.history->beginRun("test", 1, 3, run));
    int told = 0;
    auto writer = std::make_unique<HistoryWriter>(std::move(opened.history), run, dir.path(),
                                                  [&](const HistoryProblem&) { ++told; });
    {
        // Another process writes for a moment.
        SqliteFile other(dir / historyFileName, SqliteFile::Mode::write);
        ASSERT_EQ(other.execute("BEGIN IMMEDIATE"), SQLITE_OK);
        for (int i = 0; i < 3; ++i)
            writer->add(attempt("alice", "f" + std::to_string(i), noonOf(may1), "0"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(other.execute("COMMIT"), SQLITE_OK);
    }
    writer.reset();
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 3);
    EXPECT_EQ(told, 0);
}

TEST(HistoryWriter, AHistoryLockedForLongIsGivenUpOnceAndNobodyWaits)
{
    TempDir dir;
    SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
    ASSERT_TRUE(opened.history);
    std::int64_t run = 0;
    ASSERT_FALSE(opened.history->beginRun("test", 1, 3, run));
    std::vector<HistoryProblem::Kind> told;
    HistoryWriter writer(std::move(opened.history), run, dir.path(),
                         [&](const HistoryProblem& problem) { told.push_back(problem.kind); });
    SqliteFile other(dir / historyFileName, SqliteFile::Mode::write);
    ASSERT_EQ(other.execute("BEGIN IMMEDIATE"), SQLITE_OK);
    for (int i = 0; i < 50; ++i)
        writer.add(attempt("alice", "f" + std::to_string(i), noonOf(may1), "0"));
    writer.close();
    EXPECT_THAT(told, ElementsAre(HistoryProblem::Kind::busy));
    ASSERT_EQ(other.execute("COMMIT"), SQLITE_OK);
    EXPECT_EQ(other.integer("SELECT count(*) FROM attempts"), 0);
    EXPECT_TRUE(fs::exists(dir / historyFileName)) << "a locked history is not damaged";
}

} // namespace
} // namespace dovrane
