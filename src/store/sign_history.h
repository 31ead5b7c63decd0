#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace dovrane {

// The sign history: every sign attempt of every run, whoever started it,
// kept in an SQLite database in the data directory. The database is in
// write-ahead-log mode, so a reader never holds up the run that writes and
// every committed batch survives the process being killed.
inline constexpr char historyFileName[] = "history.sqlite3";
// The schema this program writes; a file of a later version is left alone.
inline constexpr int historySchemaVersion = 3;
// Raw attempts are kept this many days (the daily roll-up much longer).
inline constexpr int historyAttemptDays = 100;
inline constexpr int historyDailyDays = 400;

// What kind of attempt a row is: the first of its task, or the re-sign of a
// failed one at the end of the run. Later kinds take the next numbers.
enum class AttemptKind : int { first = 0, retry = 1 };

// What one sign attempt is kept as. Names and the code are stored byte for
// byte, whatever they hold.
struct HistoryAttempt {
    std::int64_t atMillis = 0; // when it ended, UTC milliseconds
    std::string userName; // GBK
    std::string forumName; // GBK
    std::string code; // as the service gave it; empty when no reply came
    AttemptKind kind = AttemptKind::first;
    bool skipped = false;
    bool signedIn = false; // the code counts as signed (judged by the forum client)
    std::int64_t elapsedMillis = 0;
    // When its request was sent (0: not known, atMillis counts): the service
    // day the attempt belongs to is the day of this moment, so that a reply
    // that comes after China midnight does not move it to the next day.
    std::int64_t sentMillis = 0;
};

// Why the history cannot be used.
struct HistoryProblem {
    enum class Kind {
        none,
        damaged, // not a database, or a damaged one
        foreign, // a database of another program, or of an unknown layout
        newer, // written by a later version of this program
        readOnly, // the file, the directory or the file system cannot be written
        full, // the disk (or the user's quota) is full
        link, // the file is a symbolic link, never followed
        busy, // another process keeps it locked
        failed, // anything else (no space, an I/O error, ...)
    };
    Kind kind = Kind::none;
    // Where a damaged or foreign file was moved (it is never deleted).
    std::filesystem::path keptAside;
    // SQLite's own words, for `failed`.
    std::string detail;
    // A damaged file was moved aside and a new history took its place.
    bool startedAnew = false;

    explicit operator bool() const { return kind != Kind::none; }
};

// Why, in a few words (GBK), then what follows from it when given (or that a
// new history took its place), then where a file was kept:
// "签到记录文件已损坏，本次签到不记录；原文件已改名保留为 ...".
std::string describeHistoryProblem(const HistoryProblem& problem, const std::string& consequence = {});

// One service day's counts for one account: each forum counts once a day,
// as signed when any attempt signed it, else as failed when one failed, else
// as skipped.
struct DayTally {
    std::int64_t day = 0;
    std::string userName;
    int signedIn = 0;
    int failed = 0;
    int skipped = 0;
};

struct FailingForum {
    std::string userName;
    std::string forumName;
    int failedDays = 0;
    std::int64_t lastFailedDay = 0;
};

// The latest run of days in a row on which a forum was signed, ending on lastSignedDay.
struct ForumStreak {
    std::int64_t lastSignedDay = 0;
    int days = 0;
};

// A run that got through all of its tasks: when its last attempt ended.
struct FinishedRun {
    std::int64_t endedMillis = 0;
    std::string origin;
    // What the run's log entry says it did (GBK); empty when the run did not
    // record it (it was stopped, or written by an older version).
    std::string outcome;
};

// A forum that answered "this account cannot sign this forum" on
// setAsideAfterDays service days in a row is set aside: not signed, but
// tried again once every setAsideRetryDays days, and back at once when a
// sign goes through (or the user brings it back).
inline constexpr int setAsideAfterDays = 3;
inline constexpr int setAsideRetryDays = 7;

// What a forum's last answer of a run says, for setting it aside.
enum class ForumVerdict {
    signedIn, // back at once, the days in a row start again
    forumFinal, // one more day in a row (or, set aside, tried and still final)
    failed, // any other failure breaks the days in a row
};

struct ForumAnswer {
    std::string userName; // GBK
    std::string forumName; // GBK
    std::string code;
    ForumVerdict verdict = ForumVerdict::failed;
};

struct SetAsideForum {
    std::string userName;
    std::string forumName;
    std::string code; // the last answer that kept it aside
    std::int64_t sinceDay = 0;
    std::int64_t triedDay = 0; // the last day it was tried (sinceDay at first)
};

// Whether a forum set aside is tried again on `day`.
inline bool dueForTry(const SetAsideForum& forum, std::int64_t day)
{
    return day >= forum.triedDay + setAsideRetryDays;
}

// The pace the service let an account sign at: a bucket of `burst` signs
// refilled at `perSecond`.
struct LearnedPace {
    double perSecond = 0;
    double burst = 0;
};

// Why an account's session was told dead to the notification channels.
enum class DeadSessionCause : int { expired = 0, locked = 1 };

struct ToldDeadSession {
    DeadSessionCause cause = DeadSessionCause::expired;
    std::int64_t toldMillis = 0; // when the channels were last told
};

class SignHistory final {
public:
    enum class Access {
        record, // creates the file when missing and upgrades it; moves a damaged or foreign file aside
        read, // takes the file as it is: never makes, upgrades or moves it (the log's mark may still be set)
    };
    struct Opened {
        std::unique_ptr<SignHistory> history; // null when it cannot be used or (read) is missing
        HistoryProblem problem;
        bool missing = false; // read: there is no history yet
    };

    // Opens the history of the data directory.
    static Opened open(const std::filesystem::path& dataDir, Access access);

    // Moves the history file (and its -wal and -shm files) aside under a new
    // name that says why; returns the new name, or an empty path when it
    // could not be moved.
    static std::filesystem::path keepAside(const std::filesystem::path& dataDir, HistoryProblem::Kind why);

    ~SignHistory();
    SignHistory(const SignHistory&) = delete;
    SignHistory& operator=(const SignHistory&) = delete;

    // Writing (Access::record).
    HistoryProblem beginRun(const std::string& origin, std::int64_t startedMillis, int taskTotal,
                            std::int64_t& run);
    // Writes the attempts as one transaction.
    HistoryProblem append(std::int64_t run, const std::vector<HistoryAttempt>& attempts);
    // Removes attempts older than historyAttemptDays and daily rows older
    // than historyDailyDays before `today` (the counts per day stay).
    HistoryProblem prune(std::int64_t today);
    HistoryProblem setLogClearedAt(std::int64_t millis);

    // Reading.
    // The (account, forum) pairs signed on the day.
    HistoryProblem signedOn(std::int64_t day, std::set<std::pair<std::string, std::string>>& pairs);
    // Counts of the days from `firstDay` to `lastDay`, by day and then account;
    // of one account only when userName is given. Days without rows are left out.
    HistoryProblem dayTallies(std::int64_t firstDay, std::int64_t lastDay, const std::optional<std::string>& userName,
                              std::vector<DayTally>& tallies);
    // The forums that failed on the most days of the range, most first.
    HistoryProblem failingForums(std::int64_t firstDay, std::int64_t lastDay,
                                 const std::optional<std::string>& userName, int limit,
                                 std::vector<FailingForum>& forums);
    // Every forum of the account ever signed, with its latest run of days.
    HistoryProblem forumStreaks(const std::string& userName, std::map<std::string, ForumStreak>& streaks);
    // The runs that got through all of their tasks and ended after `afterMillis`, oldest first.
    HistoryProblem finishedRuns(std::int64_t afterMillis, std::vector<FinishedRun>& runs);
    // Keeps what the run's log entry says it did.
    HistoryProblem setRunOutcome(std::int64_t run, const std::string& outcome);
    HistoryProblem logClearedAt(std::int64_t& millis);
    // The account names the history holds rows of.
    HistoryProblem userNames(std::vector<std::string>& names);

    // Across days. Takes each forum's last answer of a run that ended on `day`.
    HistoryProblem noteForumAnswers(std::int64_t day, const std::vector<ForumAnswer>& answers);
    // The forums set aside, by account and name; of one account when userName is given.
    HistoryProblem setAsideForums(const std::optional<std::string>& userName, std::vector<SetAsideForum>& forums);
    // Brings a forum back by hand; `found` says whether it was set aside.
    HistoryProblem bringBack(const std::string& userName, const std::string& forumName, bool& found);
    // The paces learned, by account.
    HistoryProblem learnedPaces(std::map<std::string, LearnedPace>& paces);
    HistoryProblem setLearnedPaces(const std::map<std::string, LearnedPace>& paces, std::int64_t atMillis);

    // The dead sessions the notification channels were told of, by account.
    HistoryProblem toldDeadSessions(std::map<std::string, ToldDeadSession>& told);
    HistoryProblem setDeadSessionTold(const std::string& userName, DeadSessionCause cause, std::int64_t toldMillis);
    HistoryProblem forgetDeadSession(const std::string& userName);
    // The last service day whose digest went out (0: none yet).
    HistoryProblem digestSentFor(std::int64_t& day);
    HistoryProblem setDigestSentFor(std::int64_t day);

private:
    explicit SignHistory(sqlite3* db);
    HistoryProblem nameId(const std::string& name, std::int64_t& id);
    // Forgets the ids learnt in the transaction that failed; returns its problem.
    HistoryProblem rolledBack(const HistoryProblem& problem);

    sqlite3* db_;
    std::map<std::string, std::int64_t> nameIds_;
    std::vector<std::string> newNames_; // ids learnt in the transaction under way
};

} // namespace dovrane
