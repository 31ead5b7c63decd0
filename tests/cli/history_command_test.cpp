// The sign history through the real program: what `dovrane sign` keeps, what
// `sign --remaining` leaves out, a run killed half-way, history files that
// cannot be used, and `dovrane history`.

#include "cli_fixture.h"

#include "store/sign_history.h"
#include "support/mini_json.h"
#include "support/sqlite_file.h"
#include "support/wait_until.h"
#include "text/clock.h"
#include "text/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Milliseconds of a moment in China time (UTC+8), as DOVRANE_TEST_NOW takes them.
std::string chinaTime(int year, unsigned month, unsigned day, int hour, int minute)
{
    using namespace std::chrono;
    const auto moment = sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
        + hours(hour - 8) + minutes(minute);
    return std::to_string(toUnixMillis(moment));
}

const char* const twoAccountScenario = R"({
  "accounts": [
    {"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2", "merged"]},
    {"user": "张三", "bduss": "tokenZhang", "forums": ["李毅", "merged"]}
  ],
  "sign_errors": [{"forum": "merged", "code": "340006"}]
})";

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class HistoryCommand : public CliTest {
protected:
    void prepare(const char* scenario = twoAccountScenario)
    {
        startService(scenario);
        storeAccounts({{"alice", "tokenAlice"}, {"张三", "tokenZhang"}});
        writeSettings(false, 2);
    }

    fs::path historyFile() const { return fs::path(dataDir()) / historyFileName; }

    // (forum, account) of every sign request sent so far, names UTF-8.
    std::vector<std::string> signRequests() const
    {
        std::vector<std::string> requests;
        for (const auto& request : service->requestsTo("/c/c/forum/sign"))
            requests.push_back(gbkToUtf8(urlDecodeUtf8(request.formField("kw").value_or(""))) + "@"
                               + request.formField("BDUSS").value_or(""));
        std::sort(requests.begin(), requests.end());
        return requests;
    }

    // One line per attempt row: forum, day, code (names UTF-8).
    std::vector<std::string> attemptRows() const
    {
        SqliteFile raw(historyFile());
        std::vector<std::string> rows;
        for (const auto& row : raw.rows("SELECT (SELECT bytes FROM names WHERE id = forum), day, code FROM attempts"))
            rows.push_back(gbkToUtf8(row[0]) + " " + formatServiceDay(std::stoll(row[1])) + " " + row[2]);
        return rows;
    }
};

TEST_F(HistoryCommand, EachAttemptIsKeptOnTheServiceDayAcrossChinaMidnight)
{
    prepare();
    testNow = chinaTime(2024, 5, 1, 23, 59);
    const auto night = run({"sign"});
    ASSERT_EQ(night.status, 1) << night.err; // merged fails
    EXPECT_THAT(attemptRows(), UnorderedElementsAre("A1 2024-05-01 0", "A2 2024-05-01 0", "merged 2024-05-01 340006",
                                                    "李毅 2024-05-01 0", "merged 2024-05-01 340006"));
    struct stat info {};
    ASSERT_EQ(::stat(historyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Two minutes later it is the next service day: nothing is signed on it yet.
    testNow = chinaTime(2024, 5, 2, 0, 1);
    service->clearRequests();
    const auto after = run({"sign", "--remaining"});
    ASSERT_EQ(after.status, 1) << after.err;
    EXPECT_EQ(signRequests().size(), 5u);
    const std::vector<std::string> rows = attemptRows();
    EXPECT_EQ(rows.size(), 10u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.find(" 2024-05-02 ") != std::string::npos; }),
              5);

    const auto history = run({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    const auto json = parseJson(history.out.substr(0, history.out.size() - 1));
    ASSERT_TRUE(json.has_value()) << history.out;
    EXPECT_EQ(json->text("last_day"), "2024-05-02");
    EXPECT_EQ(json->text("first_day"), "2024-04-03");
    const auto& days = json->find("days")->array;
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].text("day"), "2024-05-01");
    const auto& firstDay = days[0].find("accounts")->array;
    ASSERT_EQ(firstDay.size(), 2u);
    EXPECT_EQ(firstDay[0].text("user"), "alice");
    EXPECT_EQ(firstDay[0].find("signed")->number, 2);
    EXPECT_EQ(firstDay[0].find("failed")->number, 1);
    EXPECT_EQ(firstDay[1].text("user"), "张三");
    EXPECT_EQ(firstDay[1].find("signed")->number, 1);
    const auto& failing = json->find("failing")->array;
    ASSERT_EQ(failing.size(), 2u);
    EXPECT_EQ(failing[0].text("forum"), "merged");
    EXPECT_EQ(failing[0].find("failed_days")->number, 2);
}

TEST_F(HistoryCommand, RemainingSendsNoSignRequestForWhatIsSignedToday)
{
    prepare();
    testNow = chinaTime(2024, 5, 1, 3, 0);
    ASSERT_EQ(run({"sign"}).status, 1);
    service->clearRequests();
    testNow = chinaTime(2024, 5, 1, 15, 0);
    const auto afternoon = run({"sign", "--remaining"});
    EXPECT_EQ(afternoon.status, 1) << afternoon.err;
    EXPECT_EQ(signRequests(), (std::vector<std::string>{"merged@tokenAlice", "merged@tokenZhang"}));
    // The forums were still listed, so a forum followed since would be signed.
    EXPECT_FALSE(service->requestsTo("/f/like/mylike").empty());
    EXPECT_THAT(afternoon.out, HasSubstr("新签到 0 个，已签过 0 个，跳过 0 个，失败 2 个"));
    // merged keeps failing: the run is not logged as a complete success.
    EXPECT_THAT(afternoon.out, HasSubstr("签到未全部完成：2个贴吧签到失败"));

    // A plain `sign` signs everything, as the window's one-click does.
    service->clearRequests();
    EXPECT_EQ(run({"sign"}).status, 1);
    EXPECT_EQ(signRequests().size(), 5u);
}

TEST_F(HistoryCommand, ARunKilledHalfWayKeepsItsRowsAndTheNextRunGoesOn)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice",
                    "forums": ["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "delay", "ms": 150}]
    })");
    storeAccounts({{"alice", "tokenAlice"}});
    writeSettings(false, 1);
    testNow = chinaTime(2024, 5, 1, 12, 0);
    auto process = start({"sign"});
    // Until some attempts are committed, then the process is killed outright.
    std::int64_t seen = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (!fs::exists(historyFile()))
            return false;
        SqliteFile raw(historyFile());
        seen = raw.integer("SELECT count(*) FROM attempts");
        return seen >= 3;
    }));
    process->sendSignal(SIGKILL);
    const auto killed = process->wait(std::chrono::seconds(10));
    ASSERT_EQ(killed.status, 1000 + SIGKILL);
    const std::size_t kept = attemptRows().size();
    EXPECT_GE(kept, static_cast<std::size_t>(seen));
    ASSERT_LT(kept, 12u) << "killed half-way";

    service->clearRequests();
    const auto next = run({"sign", "--remaining"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(signRequests().size(), 12u - kept);
    EXPECT_EQ(attemptRows().size(), 12u);
    EXPECT_EQ(service->signedForums().size(), 12u);
    // Only the run that went through all its tasks is a finished run of the log.
    SqliteFile raw(historyFile());
    EXPECT_EQ(raw.rows("SELECT task_total, first_attempts FROM runs ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"12", std::to_string(kept)},
                                                     {std::to_string(12 - kept), std::to_string(12 - kept)}}));
}

// A history file that cannot be used, as `dovrane sign` may find it.
struct BadFile {
    const char* name;
    void (*make)(const fs::path& file);
    const char* message;
    bool keptAside;
};

void makeOurs(const fs::path& file)
{
    ASSERT_TRUE(SignHistory::open(file.parent_path(), SignHistory::Access::record).history);
}

const BadFile badFiles[] = {
    {"damaged",
     [](const fs::path& file) {
         makeOurs(file);
         std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
         bytes.write("SQLite format 2\0", 16);
     },
     "签到记录文件已损坏，已改用新的签到记录文件；原文件已改名保留为 history.sqlite3.damaged-", true},
    {"read-only",
     [](const fs::path& file) {
         makeOurs(file);
         fs::permissions(file, fs::perms::owner_read);
     },
     "签到记录文件无法写入（只读），本次签到不记录", false},
    {"foreign",
     [](const fs::path& file) {
         SqliteFile other(file, SqliteFile::Mode::create);
         ASSERT_EQ(other.execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"), 0);
     },
     "签到记录文件不是本程序的数据库，本次签到不记录；原文件已改名保留为 history.sqlite3.foreign-", true},
    {"future version",
     [](const fs::path& file) {
         makeOurs(file);
         SqliteFile later(file, SqliteFile::Mode::write);
         ASSERT_EQ(later.execute("PRAGMA user_version = " + std::to_string(historySchemaVersion + 1)), 0);
     },
     "签到记录文件来自更新版本的 Dovrane，本版本不能使用，本次签到不记录", false},
};

TEST_F(HistoryCommand, AHistoryThatCannotBeUsedIsToldInOneLineAndTheRunIsNormal)
{
    prepare();
    obeyFileModes = true;
    for (const BadFile& bad : badFiles) {
        SCOPED_TRACE(bad.name);
        for (const auto& entry : fs::directory_iterator(dataDir()))
            if (entry.path().filename().string().starts_with(historyFileName))
                fs::remove(entry.path());
        bad.make(historyFile());
        const std::string bytes = readFileBytes(historyFile().string());
        service->clearRequests();
        service->reset();

        const auto result = run({"sign"});
        EXPECT_EQ(result.status, 1) << result.err; // merged fails, as always
        EXPECT_EQ(signRequests().size(), 5u);
        EXPECT_THAT(result.out, HasSubstr("新签到 3 个，已签过 0 个，跳过 0 个，失败 2 个"));
        std::vector<std::string> lines;
        std::istringstream err(result.err);
        for (std::string line; std::getline(err, line);)
            if (line.find("签到记录") != std::string::npos)
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_THAT(lines[0], HasSubstr(bad.message));

        int aside = 0;
        for (const auto& entry : fs::directory_iterator(dataDir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(std::string(historyFileName) + ".")) {
                ++aside;
                EXPECT_EQ(readFileBytes(entry.path().string()), bytes);
            }
        }
        EXPECT_EQ(aside, bad.keptAside ? 1 : 0);
        if (!bad.keptAside) {
            EXPECT_EQ(readFileBytes(historyFile().string()), bytes);
        }
        // `history` says the same about a file it cannot read, and changes nothing.
        if (std::string(bad.name) == "future version") {
            const auto history = run({"history"});
            EXPECT_EQ(history.status, 2);
            EXPECT_THAT(history.err, HasSubstr("签到记录文件来自更新版本的 Dovrane"));
        }
    }
}

struct DamageCase {
    const char* name;
    int daysAgo; // how old the attempts on the damaged pages are
    bool remainingOnly;
};

// A history of many pages whose attempts are all that old, with one page in
// the middle of the file overwritten; returns the damaged file's bytes.
std::string damageHistory(const fs::path& dataDir, std::int64_t nowMillis, int daysAgo)
{
    {
        SignHistory::Opened opened = SignHistory::open(dataDir, SignHistory::Access::record);
        EXPECT_TRUE(opened.history);
        if (!opened.history)
            return {};
        std::int64_t run = 0;
        const std::int64_t then = nowMillis - std::int64_t(daysAgo) * 86400000;
        EXPECT_FALSE(opened.history->beginRun("window", then, 3000, run));
        std::vector<HistoryAttempt> attempts;
        for (int i = 0; i < 3000; ++i) {
            HistoryAttempt attempt;
            attempt.atMillis = then + i;
            attempt.userName = "alice";
            attempt.forumName = "forum number " + std::to_string(100000 + i) + std::string(40, 'x');
            attempt.code = "0";
            attempt.signedIn = true;
            attempts.push_back(attempt);
        }
        EXPECT_FALSE(opened.history->append(run, attempts));
    } // closed: the log is written into the file and removed
    EXPECT_FALSE(fs::exists(dataDir / (std::string(historyFileName) + "-wal")));
    const fs::path file = dataDir / historyFileName;
    const std::uintmax_t pages = fs::file_size(file) / 4096;
    EXPECT_GT(pages, 20u);
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(pages / 2 * 4096));
    bytes.write(std::string(4096, '\xEE').data(), 4096);
    bytes.close();
    return readFileBytes(file.string());
}

TEST_F(HistoryCommand, DamagedPagesAreSetAsideOnceAndANewHistoryRecordsTheSameRun)
{
    prepare();
    testNow = chinaTime(2024, 5, 20, 9, 0);
    const DamageCase cases[] = {{"middle_pages_of_this_month", 3, false},
                                {"pages_only_the_clean_up_reaches", 200, true}};
    for (const DamageCase& damage : cases) {
        SCOPED_TRACE(damage.name);
        for (const auto& entry : fs::directory_iterator(dataDir()))
            if (entry.path().filename().string().starts_with(historyFileName))
                fs::remove(entry.path());
        const std::string damaged = damageHistory(dataDir(), std::stoll(testNow), damage.daysAgo);
        service->clearRequests();
        service->reset();

        // Reading it says so, and changes nothing.
        const auto before = run({"history"});
        EXPECT_EQ(before.status, 2) << before.out;
        EXPECT_THAT(before.err, HasSubstr("签到记录文件已损坏"));
        EXPECT_EQ(readFileBytes(historyFile().string()), damaged);

        const auto result = damage.remainingOnly ? run({"sign", "--remaining"}) : run({"sign"});
        EXPECT_EQ(result.status, 1) << result.err; // merged fails, as always
        EXPECT_EQ(signRequests().size(), 5u);
        EXPECT_EQ(occurrences(result.err, "签到记录文件"), 2) << "one message: " << result.err;
        EXPECT_THAT(result.err, HasSubstr("签到记录文件已损坏，已改用新的签到记录文件；原文件已改名保留为 "
                                          "history.sqlite3.damaged-"));
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(dataDir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(std::string(historyFileName) + ".damaged-") && !name.ends_with("-wal")
                && !name.ends_with("-shm")) {
                ++aside;
                EXPECT_EQ(readFileBytes(entry.path().string()), damaged) << "set aside unchanged";
            }
        }
        EXPECT_EQ(aside, 1);
        EXPECT_EQ(attemptRows().size(), 5u) << "the new history has this run";

        const auto after = run({"history", "--days", "1"});
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_THAT(after.out, HasSubstr("2024-05-20  alice       2       1       0"));
        // The next run finds the new history sound and says nothing of it.
        service->reset();
        const auto next = run({"sign", "--remaining"});
        EXPECT_EQ(occurrences(next.err, "签到记录"), 0) << next.err;
        for (const auto& entry : fs::directory_iterator(dataDir()))
            if (entry.path().filename().string().starts_with(std::string(historyFileName) + ".damaged-"))
                fs::remove(entry.path());
    }
}

TEST_F(HistoryCommand, HistoryListsTheDaysOfOneAccountOrSaysThereIsNone)
{
    prepare();
    const auto none = run({"history"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "还没有签到记录。\n");
    EXPECT_FALSE(fs::exists(historyFile())) << "reading makes no history";

    for (const auto& [day, hour] : {std::pair(28u, 1), std::pair(29u, 1), std::pair(30u, 1)}) {
        testNow = chinaTime(2024, 4, day, hour, 0);
        service->reset();
        run({"sign"});
    }
    testNow = chinaTime(2024, 4, 30, 20, 0);
    const auto two = run({"history", "张三", "--days", "2"});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, "最近 2 天（2024-04-29 至 2024-04-30，按北京时间计日）的签到记录：\n"
                       "日期        账号    签到    失败    跳过\n"
                       "2024-04-29  张三       1       1       0\n"
                       "2024-04-30  张三       1       1       0\n"
                       "\n失败最多的贴吧：\n"
                       "  张三  merged：失败 2 天，最近一次 2024-04-30\n");
    const auto other = run({"history", "nobody"});
    EXPECT_EQ(other.status, 1);
    EXPECT_THAT(other.err, HasSubstr("签到记录中没有账号 nobody"));
    EXPECT_EQ(run({"history", "--days", "0"}).status, 2);
    EXPECT_EQ(run({"history", "--days=x"}).status, 2);
    EXPECT_EQ(run({"accounts", "--days", "3"}).status, 2);
}

} // namespace
} // namespace dovrane::test
