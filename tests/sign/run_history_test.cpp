// The one-click run and the sign history, against the fake forum service:
// every attempt becomes one row on the service day of the program's clock,
// a run can sign only what is left today, and a history that cannot be used
// never stops a run.

#include "sign/sign_run.h"
#include "present/window_presenter.h"

#include "store/do_not_sign_list.h"
#include "store/sign_history.h"
#include "support/fake_forum_service.h"
#include "support/recording_window.h"
#include "support/sqlite_file.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "text/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dovrane {
namespace {

namespace fs = std::filesystem;
using test::FakeForumService;
using test::RecordingWindow;
using test::SqliteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A moment in China time (UTC+8).
std::chrono::system_clock::time_point chinaTime(int year, unsigned month, unsigned day, int hour, int minute)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours(hour - 8)
        + minutes(minute);
}

class RunHistoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (context_) {
            EXPECT_TRUE(test::waitUntil([&] { return !runner_.busy(); }));
        }
    }

    void startService(const std::string& scenario)
    {
        service_ = std::make_unique<FakeForumService>(scenario);
        ASSERT_TRUE(service_->started());
        context_ = std::make_shared<AppContext>();
        window_ = std::make_shared<RecordingWindow>();
        context_->events = std::make_shared<dovrane::WindowPresenter>(window_);
        context_->endpoints = service_->endpoints();
        context_->dataDir = dir_.path();
        context_->state.settings.threadCount = 2;
        context_->state.settings.localForumFile = "Sign_Tieba.txt";
    }

    void addAccount(const std::string& user, const std::string& token)
    {
        context_->state.accounts.push_back({user, "secret", "BDUSS=" + token});
    }

    // A whole run: started, ended, and its outcomes written.
    void runToTheEnd(const OneClickOptions& options = {})
    {
        ASSERT_EQ(runOneClickSign(context_, runner_, options), OneClickStart::started);
        ASSERT_TRUE(test::waitUntil([&] { return !runner_.busy(); }));
        flushRunHistory(*context_);
    }

    std::vector<std::string> signRequestForums() const
    {
        std::vector<std::string> forums;
        for (const auto& request : service_->requestsTo("/c/c/forum/sign"))
            forums.push_back(urlDecodeUtf8(request.formField("kw").value_or("")));
        std::sort(forums.begin(), forums.end());
        return forums;
    }

    // The notices the run gave (the window's status part 0 takes them).
    std::vector<std::string> historyNotices() const
    {
        std::vector<std::string> notices;
        for (const std::string& event : window_->events())
            if (event.find("签到记录") != std::string::npos)
                notices.push_back(event);
        return notices;
    }

    fs::path historyFile() const { return dir_ / historyFileName; }

    test::TempDir dir_;
    std::unique_ptr<FakeForumService> service_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<RecordingWindow> window_;
    SignRunner runner_;
};

const char* const mixedScenario = R"({
  "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "busy", "merged", "Common"]}],
  "sign_errors": [{"forum": "merged", "code": "340006"}, {"forum": "busy", "code": "160003", "count": 1}]
})";

TEST_F(RunHistoryTest, EveryAttemptIsOneRowOnTheServiceDayOfTheProgramsClock)
{
    struct Case {
        std::chrono::system_clock::time_point now;
        const char* day;
    };
    const Case cases[] = {
        {chinaTime(2024, 5, 1, 23, 59), "2024-05-01"},
        {chinaTime(2024, 5, 2, 0, 1), "2024-05-02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        dir_.write("Sign_NO.dat", "");
        fs::remove(dir_ / historyFileName);
        fs::remove(dir_ / (std::string(historyFileName) + "-wal"));
        fs::remove(dir_ / (std::string(historyFileName) + "-shm"));
        startService(mixedScenario);
        addAccount("alice", "tokenAlice");
        context_->state.settings.retryFailed = true;
        ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"Common"}));
        context_->clock = ProgramClock::readingAt(c.now);
        // The caller's own sink still hears every outcome.
        auto heard = std::make_shared<int>(0);
        context_->signOutcomes = [heard](const SignOutcome&) { ++*heard; };

        runToTheEnd();

        SqliteFile raw(historyFile());
        ASSERT_TRUE(raw.opened());
        const auto rows = raw.rows("SELECT (SELECT bytes FROM names WHERE id = forum), code, kind, skipped, signed, "
                                   "(SELECT bytes FROM names WHERE id = account), day FROM attempts");
        std::vector<std::string> described;
        std::set<std::string> days;
        for (const auto& row : rows) {
            described.push_back(row[0] + ":" + row[1] + ":" + row[2] + row[3] + row[4] + ":" + row[5]);
            days.insert(formatServiceDay(std::stoll(row[6])));
        }
        EXPECT_THAT(described, UnorderedElementsAre("A1:0:001:alice", "busy:160003:000:alice", "merged:340006:000:alice",
                                                    "Common:0:011:alice", "busy:0:101:alice",
                                                    "merged:340006:100:alice"));
        EXPECT_EQ(*heard, 6);
        EXPECT_THAT(days, ElementsAre(c.day));
        // The times are the clock's: within the minute it was set to.
        const std::int64_t set = toUnixMillis(c.now);
        EXPECT_GE(raw.integer("SELECT min(at_ms) FROM attempts"), set);
        EXPECT_LT(raw.integer("SELECT max(at_ms) FROM attempts"), set + 60 * 1000);
        EXPECT_EQ(raw.rows("SELECT origin, task_total, first_attempts FROM runs"),
                  (std::vector<std::vector<std::string>>{{"window", "4", "4"}}));
        EXPECT_TRUE(historyNotices().empty());
        runner_.wait();
        context_.reset();
    }
}

TEST_F(RunHistoryTest, AnAttemptBelongsToTheDayItsRequestWasSentWhenTheReplyComesAfterMidnight)
{
    // The service takes its time over the reply: the request goes out just
    // before China midnight, the reply comes after it.
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}],
      "faults": [{"path": "/c/c/forum/sign", "action": "delay", "ms": 1500}]
    })");
    addAccount("alice", "tokenAlice");
    const auto midnight = chinaTime(2024, 5, 2, 0, 0);
    context_->clock = ProgramClock::readingAt(midnight - std::chrono::milliseconds(600));
    runToTheEnd();

    SqliteFile raw(historyFile());
    ASSERT_TRUE(raw.opened());
    const auto rows = raw.rows("SELECT day, at_ms FROM attempts");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(formatServiceDay(std::stoll(rows[0][0])), "2024-05-01");
    EXPECT_GE(std::stoll(rows[0][1]), toUnixMillis(midnight)) << "the reply came after midnight";

    // After midnight, --remaining signs it again: it was signed on the day before.
    service_->clearRequests();
    context_->clock = ProgramClock::readingAt(midnight + std::chrono::minutes(1));
    runToTheEnd({RunOrigin::window, true});
    EXPECT_THAT(signRequestForums(), ElementsAre("A1"));
}

TEST_F(RunHistoryTest, RemainingSignsOnlyWhatTheHistoryDoesNotShowSignedToday)
{
    startService(mixedScenario);
    addAccount("alice", "tokenAlice");
    addAccount("bob", "tokenBob");
    context_->state.settings.retryFailed = false;
    ASSERT_TRUE(writeDoNotSignList(dir_.path(), {"Common"}));
    context_->clock = ProgramClock::readingAt(chinaTime(2024, 5, 1, 1, 0));
    runToTheEnd();
    ASSERT_EQ(signRequestForums(), (std::vector<std::string>{"A1", "busy", "merged"}));

    // By the afternoon alice follows one forum more and bob has a token that works.
    ASSERT_TRUE(service_->setScenario(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "busy", "merged", "Common", "A4"]},
                   {"user": "bob", "bduss": "tokenBob", "forums": ["A1"]}],
      "sign_errors": [{"forum": "merged", "code": "340006"}]
    })"));
    service_->clearRequests();
    context_->clock = ProgramClock::readingAt(chinaTime(2024, 5, 1, 15, 0));
    runToTheEnd({RunOrigin::commandLine, true});
    // Still listed first; alice's A1 is signed today, bob's is not.
    EXPECT_FALSE(service_->requestsTo("/f/like/mylike").empty());
    std::vector<std::pair<std::string, std::string>> signs;
    for (const auto& request : service_->requestsTo("/c/c/forum/sign"))
        signs.emplace_back(request.formField("BDUSS").value_or(""),
                           urlDecodeUtf8(request.formField("kw").value_or("")));
    EXPECT_THAT(signs, UnorderedElementsAre(std::pair("tokenAlice", "busy"), std::pair("tokenAlice", "merged"),
                                            std::pair("tokenAlice", "A4"), std::pair("tokenBob", "A1")));
    SqliteFile raw(historyFile());
    EXPECT_EQ(raw.rows("SELECT origin, task_total FROM runs ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"window", "4"}, {"command line", "5"}}));

    // The next service day nothing is signed yet.
    service_->clearRequests();
    context_->clock = ProgramClock::readingAt(chinaTime(2024, 5, 2, 0, 5));
    runToTheEnd({RunOrigin::commandLine, true});
    EXPECT_EQ(signRequestForums(), (std::vector<std::string>{"A1", "A1", "A4", "busy", "merged"}));
}

// A history file that cannot be used, as a run may find it.
struct BadHistory {
    const char* name;
    void (*make)(const fs::path& file);
    const char* cause;
    bool keptAside;
};

const BadHistory badHistories[] = {
    {"damaged", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(5000, '\xEE'); },
     "签到记录文件已损坏", true},
    {"foreign",
     [](const fs::path& file) {
         SqliteFile other(file, SqliteFile::Mode::create);
         ASSERT_EQ(other.execute("CREATE TABLE bookmarks (url TEXT)"), 0);
     },
     "签到记录文件不是本程序的数据库", true},
    {"later version",
     [](const fs::path& file) {
         ASSERT_TRUE(SignHistory::open(file.parent_path(), SignHistory::Access::record).history);
         SqliteFile later(file, SqliteFile::Mode::write);
         ASSERT_EQ(later.execute("PRAGMA user_version = 7"), 0);
     },
     "签到记录文件来自更新版本的 Dovrane", false},
};

TEST_F(RunHistoryTest, AHistoryThatCannotBeUsedIsToldOnceAndTheRunGoesOn)
{
    for (const bool remainingOnly : {false, true}) {
        for (const BadHistory& bad : badHistories) {
            SCOPED_TRACE(std::string(bad.name) + (remainingOnly ? " --remaining" : ""));
            test::TempDir place;
            startService(mixedScenario);
            context_->dataDir = place.path();
            addAccount("alice", "tokenAlice");
            const fs::path file = place / historyFileName;
            bad.make(file);
            const std::string bytes = place.read(historyFileName);

            runToTheEnd({RunOrigin::commandLine, remainingOnly});

            EXPECT_EQ(signRequestForums(), (std::vector<std::string>{"A1", "Common", "busy", "merged"}));
            const auto notices = historyNotices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_THAT(notices[0], HasSubstr(bad.cause));
            if (std::string(bad.name) == "damaged") {
                // Set aside, and a new history takes the run.
                EXPECT_THAT(notices[0], HasSubstr("，已改用新的签到记录文件；"));
                EXPECT_EQ(SqliteFile(file).integer("SELECT count(*) FROM attempts"), 4) << "every attempt of the run";
            } else {
                EXPECT_THAT(notices[0], HasSubstr(remainingOnly ? "本次签到所有贴吧，且不记录" : "，本次签到不记录"));
            }
            int aside = 0;
            for (const auto& entry : fs::directory_iterator(place.path())) {
                const std::string name = entry.path().filename().string();
                const bool companion = name == std::string(historyFileName) + "-wal"
                    || name == std::string(historyFileName) + "-shm";
                if (name != historyFileName && name.starts_with(historyFileName) && !companion) {
                    ++aside;
                    EXPECT_EQ(place.read(name), bytes) << name;
                }
            }
            EXPECT_EQ(aside, bad.keptAside ? 1 : 0);
            if (!bad.keptAside) {
                EXPECT_EQ(place.read(historyFileName), bytes);
            }
            runner_.wait();
            context_.reset();
        }
    }
}

} // namespace
} // namespace dovrane
