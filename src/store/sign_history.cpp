#include "store/sign_history.h"

#include "text/clock.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrane {

namespace fs = std::filesystem;

namespace {

// "DVRH" in the database header: the file is this program's history.
constexpr std::int64_t historyApplicationId = 0x44565248;
// How long a statement waits for another process's lock before giving up.
constexpr int busyTimeoutMillis = 2000;

// Each step takes the schema from one version to the next; a new file runs
// them all from the first.
constexpr const char* migrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE names (
    id INTEGER PRIMARY KEY,
    bytes BLOB NOT NULL UNIQUE
);
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    origin TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    task_total INTEGER NOT NULL,
    first_attempts INTEGER NOT NULL DEFAULT 0,
    last_ms INTEGER
);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    day INTEGER NOT NULL,
    account INTEGER NOT NULL,
    forum INTEGER NOT NULL,
    code BLOB NOT NULL,
    kind INTEGER NOT NULL,
    skipped INTEGER NOT NULL,
    signed INTEGER NOT NULL,
    elapsed_ms INTEGER NOT NULL
);
CREATE INDEX attempts_by_day ON attempts (day);
CREATE TABLE forum_days (
    day INTEGER NOT NULL,
    account INTEGER NOT NULL,
    forum INTEGER NOT NULL,
    result INTEGER NOT NULL,
    PRIMARY KEY (day, account, forum)
) WITHOUT ROWID;
CREATE INDEX forum_days_failed ON forum_days (day) WHERE result = 2;
CREATE TABLE day_tallies (
    day INTEGER NOT NULL,
    account INTEGER NOT NULL,
    signed INTEGER NOT NULL,
    failed INTEGER NOT NULL,
    skipped INTEGER NOT NULL,
    PRIMARY KEY (day, account)
) WITHOUT ROWID;
CREATE TABLE forum_streaks (
    account INTEGER NOT NULL,
    forum INTEGER NOT NULL,
    last_day INTEGER NOT NULL,
    days INTEGER NOT NULL,
    PRIMARY KEY (account, forum)
) WITHOUT ROWID;
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value
) WITHOUT ROWID;
CREATE TRIGGER attempts_roll_up AFTER INSERT ON attempts BEGIN
    INSERT INTO forum_days (day, account, forum, result)
        VALUES (NEW.day, NEW.account, NEW.forum,
                CASE WHEN NEW.skipped THEN 3 WHEN NEW.signed THEN 1 ELSE 2 END)
        ON CONFLICT (day, account, forum) DO UPDATE SET result = excluded.result
        WHERE excluded.result < result;
    INSERT INTO forum_streaks (account, forum, last_day, days)
        SELECT NEW.account, NEW.forum, NEW.day, 1 WHERE NEW.signed AND NOT NEW.skipped
        ON CONFLICT (account, forum) DO UPDATE
        SET days = CASE WHEN excluded.last_day = last_day + 1 THEN days + 1 ELSE 1 END,
            last_day = excluded.last_day
        WHERE excluded.last_day > last_day;
    UPDATE runs SET first_attempts = first_attempts + (NEW.kind = 0),
                    last_ms = MAX(COALESCE(last_ms, NEW.at_ms), NEW.at_ms)
        WHERE id = NEW.run;
END;
CREATE TRIGGER forum_days_counted AFTER INSERT ON forum_days BEGIN
    INSERT INTO day_tallies (day, account, signed, failed, skipped)
        VALUES (NEW.day, NEW.account, NEW.result = 1, NEW.result = 2, NEW.result = 3)
        ON CONFLICT (day, account) DO UPDATE
        SET signed = signed + excluded.signed, failed = failed + excluded.failed,
            skipped = skipped + excluded.skipped;
END;
CREATE TRIGGER forum_days_recounted AFTER UPDATE OF result ON forum_days BEGIN
    UPDATE day_tallies
        SET signed = signed + (NEW.result = 1) - (OLD.result = 1),
            failed = failed + (NEW.result = 2) - (OLD.result = 2),
            skipped = skipped + (NEW.result = 3) - (OLD.result = 3)
        WHERE day = NEW.day AND account = NEW.account;
END;
)sql",
    // 1 -> 2: which dead sessions the notification channels were told of.
    R"sql(
CREATE TABLE told_dead_sessions (
    account BLOB PRIMARY KEY,
    cause INTEGER NOT NULL,
    told_ms INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
    // 2 -> 3: what the runs learn across days.
    R"sql(
CREATE TABLE forum_final_answers (
    account INTEGER NOT NULL,
    forum INTEGER NOT NULL,
    code BLOB NOT NULL,
    days_in_row INTEGER NOT NULL,
    last_day INTEGER NOT NULL,
    set_aside_day INTEGER,
    tried_day INTEGER,
    PRIMARY KEY (account, forum)
) WITHOUT ROWID;
CREATE TABLE account_paces (
    account INTEGER PRIMARY KEY,
    per_second REAL NOT NULL,
    burst REAL NOT NULL,
    learned_ms INTEGER NOT NULL
);
)sql",
};
static_assert(std::size(migrations) == historySchemaVersion);

HistoryProblem problemOf(sqlite3* db, int code)
{
    HistoryProblem problem;
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        problem.kind = HistoryProblem::Kind::busy;
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        problem.kind = HistoryProblem::Kind::damaged;
        break;
    case SQLITE_READONLY:
        problem.kind = HistoryProblem::Kind::readOnly;
        break;
    case SQLITE_FULL:
        problem.kind = HistoryProblem::Kind::full;
        break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        // SQLite words a full disk and a read-only file system alike ("disk
        // I/O error"); the system's own error tells them apart.
        const int error = db ? sqlite3_system_errno(db) : 0;
        if (error == ENOSPC || error == EDQUOT) {
            problem.kind = HistoryProblem::Kind::full;
            break;
        }
        if (error == EROFS || error == EACCES || error == EPERM) {
            problem.kind = HistoryProblem::Kind::readOnly;
            break;
        }
        problem.kind = HistoryProblem::Kind::failed;
        problem.detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        break;
    }
    default:
        problem.kind = HistoryProblem::Kind::failed;
        problem.detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        break;
    }
    return problem;
}

HistoryProblem problemOfKind(HistoryProblem::Kind kind)
{
    HistoryProblem problem;
    problem.kind = kind;
    return problem;
}

// A prepared statement, finalized when it goes.
class Statement final {
public:
    Statement(sqlite3* db, const char* sql)
        : db_(db)
    {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return prepared_; }
    Statement& bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& bindBytes(int index, const std::string& bytes)
    {
        // A zero-length blob, not NULL, for an empty text.
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindReal(int index, double value)
    {
        sqlite3_bind_double(statement_, index, value);
        return *this;
    }
    Statement& bindText(int index, const std::string& text)
    {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return prepared_ == SQLITE_OK ? sqlite3_step(statement_) : prepared_; }
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    std::string bytes(int column) const
    {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    std::string text(int column) const
    {
        const unsigned char* data = sqlite3_column_text(statement_, column);
        return data ? std::string(reinterpret_cast<const char*>(data)) : std::string();
    }
    HistoryProblem problem(int code) const { return problemOf(db_, code); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    int prepared_ = SQLITE_OK;
};

int execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One integer of a query's first row.
int readInteger(sqlite3* db, const char* sql, std::int64_t& value)
{
    Statement statement(db, sql);
    const int code = statement.step();
    if (code == SQLITE_ROW) {
        value = statement.integer(0);
        return SQLITE_OK;
    }
    return code == SQLITE_DONE ? SQLITE_ERROR : code;
}

// A transaction that rolls back unless committed.
class Transaction final {
public:
    explicit Transaction(sqlite3* db)
        : db_(db)
    {
        begun_ = execute(db, "BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (begun_ == SQLITE_OK && !committed_)
            execute(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int begun() const { return begun_; }
    int commit()
    {
        const int code = execute(db_, "COMMIT");
        committed_ = code == SQLITE_OK;
        return code;
    }

private:
    sqlite3* db_;
    int begun_;
    bool committed_ = false;
};

// Runs the migrations from the file's version to this program's, in one
// transaction; another process may have made the file meanwhile, so the
// version is read again inside it.
HistoryProblem migrate(sqlite3* db)
{
    Transaction transaction(db);
    if (transaction.begun() != SQLITE_OK)
        return problemOf(db, transaction.begun());
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    if (const int code = readInteger(db, "PRAGMA application_id", applicationId); code != SQLITE_OK)
        return problemOf(db, code);
    if (const int code = readInteger(db, "PRAGMA user_version", version); code != SQLITE_OK)
        return problemOf(db, code);
    if (applicationId != 0 && applicationId != historyApplicationId)
        return problemOfKind(HistoryProblem::Kind::foreign);
    if (version > historySchemaVersion)
        return problemOfKind(HistoryProblem::Kind::newer);
    if (version == historySchemaVersion)
        return {};
    for (std::int64_t step = version; step < historySchemaVersion; ++step) {
        if (const int code = execute(db, migrations[step]); code != SQLITE_OK)
            return problemOf(db, code);
    }
    const std::string stamp = "PRAGMA application_id = " + std::to_string(historyApplicationId)
        + "; PRAGMA user_version = " + std::to_string(historySchemaVersion);
    if (const int code = execute(db, stamp.c_str()); code != SQLITE_OK)
        return problemOf(db, code);
    if (const int code = transaction.commit(); code != SQLITE_OK)
        return problemOf(db, code);
    return {};
}

// What the file holds: this program's history (of which version), an empty
// database, or something else.
struct Contents {
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
};

int readContents(sqlite3* db, Contents& contents)
{
    if (const int code = readInteger(db, "PRAGMA application_id", contents.applicationId); code != SQLITE_OK)
        return code;
    if (const int code = readInteger(db, "PRAGMA user_version", contents.version); code != SQLITE_OK)
        return code;
    return readInteger(db, "SELECT count(*) FROM sqlite_schema", contents.objects);
}

// A quick check of every page of the file: damage in the middle would
// otherwise show only when a query happens to reach it, or never.
int checkPages(sqlite3* db)
{
    Statement check(db, "PRAGMA quick_check(1)");
    const int code = check.step();
    if (code != SQLITE_ROW)
        return code;
    return check.text(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

std::string stampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// Renames without ever replacing a file that is there.
bool renameNoReplace(const fs::path& from, const fs::path& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool isThere(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string describeHistoryProblem(const HistoryProblem& problem, const std::string& consequence)
{
    std::string cause;
    switch (problem.kind) {
    case HistoryProblem::Kind::none:
        return {};
    case HistoryProblem::Kind::damaged:
        cause = "签到记录文件已损坏";
        break;
    case HistoryProblem::Kind::foreign:
        cause = "签到记录文件不是本程序的数据库";
        break;
    case HistoryProblem::Kind::newer:
        cause = "签到记录文件来自更新版本的 Dovrane，本版本不能使用";
        break;
    case HistoryProblem::Kind::readOnly:
        cause = "签到记录文件无法写入（只读）";
        break;
    case HistoryProblem::Kind::link:
        cause = "签到记录文件是一个符号链接，不会通过它读写";
        break;
    case HistoryProblem::Kind::full:
        cause = "磁盘已满，签到记录文件写不进去（已有的签到记录没有丢失）";
        break;
    case HistoryProblem::Kind::busy:
        cause = "签到记录文件被另一个程序锁定";
        break;
    case HistoryProblem::Kind::failed:
        cause = "无法使用签到记录文件：" + problem.detail;
        break;
    }
    std::string text = problem.startedAnew ? cause + "，已改用新的签到记录文件"
                                           : consequence.empty() ? cause : cause + "，" + consequence;
    const bool setAside =
        problem.kind == HistoryProblem::Kind::damaged || problem.kind == HistoryProblem::Kind::foreign;
    if (setAside && !problem.keptAside.empty())
        text += "；原文件已改名保留为 " + problem.keptAside.filename().string();
    return text;
}

SignHistory::SignHistory(sqlite3* db)
    : db_(db)
{
}

SignHistory::~SignHistory()
{
    sqlite3_close_v2(db_);
}

fs::path SignHistory::keepAside(const fs::path& dataDir, HistoryProblem::Kind why)
{
    const fs::path file = dataDir / historyFileName;
    const std::string base = file.string() + (why == HistoryProblem::Kind::foreign ? ".foreign-" : ".damaged-")
        + stampNow();
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        // The log and its index go with the file they belong to, so that a
        // new history never meets a log of the old one.
        if (isThere(name) || isThere(name + "-wal") || isThere(name + "-shm"))
            continue;
        if (!renameNoReplace(file, name)) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        for (const char* companion : {"-wal", "-shm"}) {
            const fs::path from = file.string() + companion;
            if (isThere(from))
                (void)renameNoReplace(from, name + companion);
        }
        return name;
    }
    return {};
}

SignHistory::Opened SignHistory::open(const fs::path& dataDir, Access access)
{
    Opened opened;
    const fs::path file = dataDir / historyFileName;
    const bool recording = access == Access::record;
    // Never read or written through a link: it would reach a database the
    // program does not own.
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        opened.problem.kind = HistoryProblem::Kind::link;
        return opened;
    }
    if (!isThere(file)) {
        if (!recording) {
            opened.missing = true;
            return opened;
        }
        // Made here, owner-only: SQLite gives its -wal and -shm files the
        // database file's permissions.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            opened.problem.kind = errno == EACCES || errno == EROFS || errno == EPERM
                ? HistoryProblem::Kind::readOnly
                : HistoryProblem::Kind::failed;
            opened.problem.detail = std::strerror(errno);
            return opened;
        }
    }

    // Reading needs no more than a readable file: in a directory the user
    // may not write (a copy, a read-only mount) the history is read as it is.
    const bool readOnly = !recording && (::access(dataDir.c_str(), W_OK) != 0 || ::access(file.c_str(), W_OK) != 0);
    sqlite3* db = nullptr;
    const int openCode =
        sqlite3_open_v2(file.c_str(), &db,
                        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX
                            | SQLITE_OPEN_NOFOLLOW,
                        nullptr);
    if (openCode != SQLITE_OK) {
        opened.problem = problemOf(db, openCode);
        sqlite3_close_v2(db);
        if (opened.problem.kind == HistoryProblem::Kind::failed && recording && ::access(file.c_str(), W_OK) != 0)
            opened.problem = problemOfKind(HistoryProblem::Kind::readOnly);
        return opened;
    }
    std::unique_ptr<SignHistory> history(new SignHistory(db));
    sqlite3_busy_timeout(db, busyTimeoutMillis);

    Contents contents;
    if (const int code = readContents(db, contents); code != SQLITE_OK) {
        opened.problem = problemOf(db, code);
    } else if (const int checked = contents.objects != 0 ? checkPages(db) : SQLITE_OK; checked != SQLITE_OK) {
        opened.problem = problemOf(db, checked);
    } else if (contents.applicationId == historyApplicationId) {
        if (contents.version > historySchemaVersion)
            opened.problem.kind = HistoryProblem::Kind::newer;
    } else if (contents.applicationId != 0 || contents.objects != 0) {
        opened.problem.kind = HistoryProblem::Kind::foreign;
    } else if (!recording) {
        // An empty file: nothing was ever kept in it.
        opened.missing = true;
        return opened;
    }

    if (!opened.problem && recording && sqlite3_db_readonly(db, "main") == 1)
        opened.problem.kind = HistoryProblem::Kind::readOnly;
    if (!opened.problem && recording) {
        Statement mode(db, "PRAGMA journal_mode = WAL");
        const int code = mode.step();
        if (code != SQLITE_ROW)
            opened.problem = problemOf(db, code);
        else if (mode.text(0) != "wal")
            opened.problem = problemOfKind(HistoryProblem::Kind::readOnly);
    }
    if (!opened.problem && recording) {
        execute(db, "PRAGMA synchronous = NORMAL");
        opened.problem = migrate(db);
    }

    if (!opened.problem) {
        opened.history = std::move(history);
        return opened;
    }
    history.reset();
    // SQLite cannot open its log beside a file it may not write: say why.
    if (opened.problem.kind == HistoryProblem::Kind::failed && recording
        && (::access(file.c_str(), W_OK) != 0 || ::access(dataDir.c_str(), W_OK) != 0))
        opened.problem = problemOfKind(HistoryProblem::Kind::readOnly);
    const bool setAside =
        opened.problem.kind == HistoryProblem::Kind::damaged || opened.problem.kind == HistoryProblem::Kind::foreign;
    if (recording && setAside)
        opened.problem.keptAside = keepAside(dataDir, opened.problem.kind);
    return opened;
}

HistoryProblem SignHistory::rolledBack(const HistoryProblem& problem)
{
    // Names made in a transaction that is rolled back are not in the file.
    for (const std::string& name : newNames_)
        nameIds_.erase(name);
    return problem;
}

HistoryProblem SignHistory::nameId(const std::string& name, std::int64_t& id)
{
    if (const auto known = nameIds_.find(name); known != nameIds_.end()) {
        id = known->second;
        return {};
    }
    Statement insert(db_, "INSERT INTO names (bytes) VALUES (?1) ON CONFLICT (bytes) DO NOTHING");
    if (const int code = insert.bindBytes(1, name).step(); code != SQLITE_DONE)
        return insert.problem(code);
    Statement select(db_, "SELECT id FROM names WHERE bytes = ?1");
    const int code = select.bindBytes(1, name).step();
    if (code != SQLITE_ROW)
        return select.problem(code == SQLITE_DONE ? SQLITE_CORRUPT : code);
    id = select.integer(0);
    nameIds_[name] = id;
    newNames_.push_back(name);
    return {};
}

HistoryProblem SignHistory::beginRun(const std::string& origin, std::int64_t startedMillis, int taskTotal,
                                     std::int64_t& run)
{
    Statement insert(db_, "INSERT INTO runs (origin, started_ms, task_total) VALUES (?1, ?2, ?3)");
    const int code = insert.bindText(1, origin).bind(2, startedMillis).bind(3, taskTotal).step();
    if (code != SQLITE_DONE)
        return insert.problem(code);
    run = sqlite3_last_insert_rowid(db_);
    return {};
}

HistoryProblem SignHistory::append(std::int64_t run, const std::vector<HistoryAttempt>& attempts)
{
    if (attempts.empty())
        return {};
    Transaction transaction(db_);
    if (transaction.begun() != SQLITE_OK)
        return problemOf(db_, transaction.begun());
    newNames_.clear();
    Statement insert(db_, "INSERT INTO attempts (run, at_ms, day, account, forum, code, kind, skipped, signed, "
                          "elapsed_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (insert.prepared() != SQLITE_OK)
        return insert.problem(insert.prepared());
    for (const HistoryAttempt& attempt : attempts) {
        std::int64_t account = 0;
        std::int64_t forum = 0;
        HistoryProblem problem = nameId(attempt.userName, account);
        if (!problem)
            problem = nameId(attempt.forumName, forum);
        if (problem)
            return rolledBack(problem);
        insert.reset();
        const int code = insert.bind(1, run)
                             .bind(2, attempt.atMillis)
                             .bind(3, serviceDayOfMillis(attempt.sentMillis != 0 ? attempt.sentMillis
                                                                                  : attempt.atMillis))
                             .bind(4, account)
                             .bind(5, forum)
                             .bindBytes(6, attempt.code)
                             .bind(7, static_cast<int>(attempt.kind))
                             .bind(8, attempt.skipped ? 1 : 0)
                             .bind(9, attempt.signedIn ? 1 : 0)
                             .bind(10, attempt.elapsedMillis)
                             .step();
        if (code != SQLITE_DONE)
            return rolledBack(insert.problem(code));
    }
    if (const int code = transaction.commit(); code != SQLITE_OK)
        return rolledBack(problemOf(db_, code));
    return {};
}

HistoryProblem SignHistory::prune(std::int64_t today)
{
    Transaction transaction(db_);
    if (transaction.begun() != SQLITE_OK)
        return problemOf(db_, transaction.begun());
    Statement attempts(db_, "DELETE FROM attempts WHERE day < ?1");
    if (const int code = attempts.bind(1, today - historyAttemptDays).step(); code != SQLITE_DONE)
        return attempts.problem(code);
    Statement days(db_, "DELETE FROM forum_days WHERE day < ?1");
    if (const int code = days.bind(1, today - historyDailyDays).step(); code != SQLITE_DONE)
        return days.problem(code);
    if (const int code = transaction.commit(); code != SQLITE_OK)
        return problemOf(db_, code);
    return {};
}

HistoryProblem SignHistory::setLogClearedAt(std::int64_t millis)
{
    Statement upsert(db_, "INSERT INTO settings (key, value) VALUES ('log_cleared_ms', ?1) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    const int code = upsert.bind(1, millis).step();
    return code == SQLITE_DONE ? HistoryProblem{} : upsert.problem(code);
}

HistoryProblem SignHistory::setRunOutcome(std::int64_t run, const std::string& outcome)
{
    Statement upsert(db_, "INSERT INTO settings (key, value) VALUES ('run_outcome:' || ?1, ?2) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    const int code = upsert.bind(1, run).bindBytes(2, outcome).step();
    return code == SQLITE_DONE ? HistoryProblem{} : upsert.problem(code);
}

HistoryProblem SignHistory::logClearedAt(std::int64_t& millis)
{
    Statement select(db_, "SELECT value FROM settings WHERE key = 'log_cleared_ms'");
    const int code = select.step();
    if (code == SQLITE_ROW) {
        millis = select.integer(0);
        return {};
    }
    millis = 0;
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::signedOn(std::int64_t day, std::set<std::pair<std::string, std::string>>& pairs)
{
    Statement select(db_, "SELECT a.bytes, f.bytes FROM forum_days d JOIN names a ON a.id = d.account "
                          "JOIN names f ON f.id = d.forum WHERE d.day = ?1 AND d.result = 1");
    select.bind(1, day);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        pairs.emplace(select.bytes(0), select.bytes(1));
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::dayTallies(std::int64_t firstDay, std::int64_t lastDay,
                                       const std::optional<std::string>& userName, std::vector<DayTally>& tallies)
{
    Statement select(db_, "SELECT t.day, n.bytes, t.signed, t.failed, t.skipped FROM day_tallies t "
                          "JOIN names n ON n.id = t.account WHERE t.day BETWEEN ?1 AND ?2 "
                          "AND (?3 IS NULL OR n.bytes = ?3) ORDER BY t.day, n.bytes");
    select.bind(1, firstDay).bind(2, lastDay);
    if (userName)
        select.bindBytes(3, *userName);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW) {
        tallies.push_back({select.integer(0), select.bytes(1), static_cast<int>(select.integer(2)),
                           static_cast<int>(select.integer(3)), static_cast<int>(select.integer(4))});
    }
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::failingForums(std::int64_t firstDay, std::int64_t lastDay,
                                          const std::optional<std::string>& userName, int limit,
                                          std::vector<FailingForum>& forums)
{
    Statement select(db_, "SELECT a.bytes, f.bytes, count(*) AS days, max(d.day) FROM forum_days d "
                          "JOIN names a ON a.id = d.account JOIN names f ON f.id = d.forum "
                          "WHERE d.day BETWEEN ?1 AND ?2 AND d.result = 2 AND (?3 IS NULL OR a.bytes = ?3) "
                          "GROUP BY d.account, d.forum ORDER BY days DESC, max(d.day) DESC, a.bytes, f.bytes "
                          "LIMIT ?4");
    select.bind(1, firstDay).bind(2, lastDay).bind(4, limit);
    if (userName)
        select.bindBytes(3, *userName);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW) {
        forums.push_back(
            {select.bytes(0), select.bytes(1), static_cast<int>(select.integer(2)), select.integer(3)});
    }
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::forumStreaks(const std::string& userName, std::map<std::string, ForumStreak>& streaks)
{
    Statement select(db_, "SELECT f.bytes, s.last_day, s.days FROM forum_streaks s "
                          "JOIN names f ON f.id = s.forum "
                          "WHERE s.account = (SELECT id FROM names WHERE bytes = ?1)");
    select.bindBytes(1, userName);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        streaks[select.bytes(0)] = {select.integer(1), static_cast<int>(select.integer(2))};
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::finishedRuns(std::int64_t afterMillis, std::vector<FinishedRun>& runs)
{
    Statement select(db_, "SELECT coalesce(r.last_ms, r.started_ms) AS ended, r.origin, "
                          "coalesce(s.value, CAST('' AS BLOB)) FROM runs r "
                          "LEFT JOIN settings s ON s.key = 'run_outcome:' || r.id "
                          "WHERE r.first_attempts >= r.task_total AND coalesce(r.last_ms, r.started_ms) > ?1 "
                          "ORDER BY ended, r.id");
    select.bind(1, afterMillis);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        runs.push_back({select.integer(0), select.text(1), select.bytes(2)});
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::userNames(std::vector<std::string>& names)
{
    Statement select(db_, "SELECT bytes FROM names WHERE id IN (SELECT DISTINCT account FROM day_tallies) "
                          "ORDER BY bytes");
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        names.push_back(select.bytes(0));
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::toldDeadSessions(std::map<std::string, ToldDeadSession>& told)
{
    Statement select(db_, "SELECT account, cause, told_ms FROM told_dead_sessions");
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        told[select.bytes(0)] = {static_cast<DeadSessionCause>(select.integer(1)), select.integer(2)};
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::setDeadSessionTold(const std::string& userName, DeadSessionCause cause,
                                               std::int64_t toldMillis)
{
    Statement upsert(db_, "INSERT INTO told_dead_sessions (account, cause, told_ms) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (account) DO UPDATE SET cause = excluded.cause, told_ms = excluded.told_ms");
    const int code = upsert.bindBytes(1, userName).bind(2, static_cast<int>(cause)).bind(3, toldMillis).step();
    return code == SQLITE_DONE ? HistoryProblem{} : upsert.problem(code);
}

HistoryProblem SignHistory::forgetDeadSession(const std::string& userName)
{
    Statement remove(db_, "DELETE FROM told_dead_sessions WHERE account = ?1");
    const int code = remove.bindBytes(1, userName).step();
    return code == SQLITE_DONE ? HistoryProblem{} : remove.problem(code);
}

HistoryProblem SignHistory::digestSentFor(std::int64_t& day)
{
    Statement select(db_, "SELECT value FROM settings WHERE key = 'digest_sent_day'");
    const int code = select.step();
    day = code == SQLITE_ROW ? select.integer(0) : 0;
    return code == SQLITE_ROW || code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::setDigestSentFor(std::int64_t day)
{
    Statement upsert(db_, "INSERT INTO settings (key, value) VALUES ('digest_sent_day', ?1) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    const int code = upsert.bind(1, day).step();
    return code == SQLITE_DONE ? HistoryProblem{} : upsert.problem(code);
}

} // namespace dovrane

namespace dovrane {

namespace {

// A file of an earlier version, read as it is, holds nothing learnt yet.
bool olderThanLessons(sqlite3* db)
{
    std::int64_t version = 0;
    return readInteger(db, "PRAGMA user_version", version) == SQLITE_OK && version < 3;
}

} // namespace

HistoryProblem SignHistory::noteForumAnswers(std::int64_t day, const std::vector<ForumAnswer>& answers)
{
    if (answers.empty())
        return {};
    Transaction transaction(db_);
    if (transaction.begun() != SQLITE_OK)
        return problemOf(db_, transaction.begun());
    newNames_.clear();
    // A sign that went through ends it all; another failure ends the days in
    // a row of a forum not yet set aside, and counts as the try of one that is.
    Statement signedIn(db_, "DELETE FROM forum_final_answers WHERE account = ?1 AND forum = ?2");
    Statement failed(db_, "DELETE FROM forum_final_answers WHERE account = ?1 AND forum = ?2 "
                          "AND set_aside_day IS NULL");
    Statement tried(db_, "UPDATE forum_final_answers SET tried_day = ?3 WHERE account = ?1 AND forum = ?2 "
                         "AND set_aside_day IS NOT NULL");
    Statement finalAnswer(db_, "INSERT INTO forum_final_answers (account, forum, code, days_in_row, last_day) "
                         "VALUES (?1, ?2, ?3, 1, ?4) ON CONFLICT (account, forum) DO UPDATE SET "
                         "code = excluded.code, "
                         "days_in_row = CASE WHEN last_day = ?4 THEN days_in_row "
                         "WHEN last_day = ?4 - 1 THEN days_in_row + 1 ELSE 1 END, "
                         "last_day = max(last_day, ?4)");
    Statement setAside(db_, "UPDATE forum_final_answers SET "
                            "set_aside_day = coalesce(set_aside_day, ?3), tried_day = ?3 "
                            "WHERE account = ?1 AND forum = ?2 AND (set_aside_day IS NOT NULL OR days_in_row >= ?4)");
    for (const ForumAnswer& answer : answers) {
        std::int64_t account = 0;
        std::int64_t forum = 0;
        HistoryProblem problem = nameId(answer.userName, account);
        if (!problem)
            problem = nameId(answer.forumName, forum);
        if (problem)
            return rolledBack(problem);
        std::vector<Statement*> steps;
        switch (answer.verdict) {
        case ForumVerdict::signedIn:
            steps = {&signedIn};
            break;
        case ForumVerdict::failed:
            steps = {&failed, &tried};
            break;
        case ForumVerdict::forumFinal:
            steps = {&finalAnswer, &setAside};
            break;
        }
        for (Statement* step : steps) {
            step->reset();
            step->bind(1, account).bind(2, forum);
            if (step == &tried)
                step->bind(3, day);
            if (step == &finalAnswer)
                step->bindBytes(3, answer.code).bind(4, day);
            if (step == &setAside)
                step->bind(3, day).bind(4, setAsideAfterDays);
            if (const int code = step->step(); code != SQLITE_DONE)
                return rolledBack(step->problem(code));
        }
    }
    if (const int code = transaction.commit(); code != SQLITE_OK)
        return rolledBack(problemOf(db_, code));
    return {};
}

HistoryProblem SignHistory::setAsideForums(const std::optional<std::string>& userName,
                                           std::vector<SetAsideForum>& forums)
{
    Statement select(db_, "SELECT a.bytes, f.bytes, s.code, s.set_aside_day, s.tried_day FROM forum_final_answers s "
                          "JOIN names a ON a.id = s.account JOIN names f ON f.id = s.forum "
                          "WHERE s.set_aside_day IS NOT NULL AND (?1 IS NULL OR a.bytes = ?1) "
                          "ORDER BY a.bytes, f.bytes");
    if (select.prepared() != SQLITE_OK && olderThanLessons(db_))
        return {};
    if (userName)
        select.bindBytes(1, *userName);
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        forums.push_back({select.bytes(0), select.bytes(1), select.bytes(2), select.integer(3), select.integer(4)});
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::bringBack(const std::string& userName, const std::string& forumName, bool& found)
{
    Statement remove(db_, "DELETE FROM forum_final_answers WHERE set_aside_day IS NOT NULL "
                          "AND account = (SELECT id FROM names WHERE bytes = ?1) "
                          "AND forum = (SELECT id FROM names WHERE bytes = ?2)");
    const int code = remove.bindBytes(1, userName).bindBytes(2, forumName).step();
    if (code != SQLITE_DONE)
        return remove.problem(code);
    found = sqlite3_changes(db_) > 0;
    return {};
}

HistoryProblem SignHistory::learnedPaces(std::map<std::string, LearnedPace>& paces)
{
    Statement select(db_, "SELECT n.bytes, p.per_second, p.burst FROM account_paces p "
                          "JOIN names n ON n.id = p.account");
    if (select.prepared() != SQLITE_OK && olderThanLessons(db_))
        return {};
    int code = SQLITE_OK;
    while ((code = select.step()) == SQLITE_ROW)
        paces[select.bytes(0)] = {select.real(1), select.real(2)};
    return code == SQLITE_DONE ? HistoryProblem{} : select.problem(code);
}

HistoryProblem SignHistory::setLearnedPaces(const std::map<std::string, LearnedPace>& paces, std::int64_t atMillis)
{
    if (paces.empty())
        return {};
    Transaction transaction(db_);
    if (transaction.begun() != SQLITE_OK)
        return problemOf(db_, transaction.begun());
    newNames_.clear();
    Statement upsert(db_, "INSERT INTO account_paces (account, per_second, burst, learned_ms) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT (account) DO UPDATE SET per_second = excluded.per_second, "
                          "burst = excluded.burst, learned_ms = excluded.learned_ms");
    for (const auto& [userName, pace] : paces) {
        std::int64_t account = 0;
        if (HistoryProblem problem = nameId(userName, account))
            return rolledBack(problem);
        upsert.reset();
        const int code = upsert.bind(1, account).bindReal(2, pace.perSecond).bindReal(3, pace.burst).bind(4, atMillis).step();
        if (code != SQLITE_DONE)
            return rolledBack(upsert.problem(code));
    }
    if (const int code = transaction.commit(); code != SQLITE_OK)
        return rolledBack(problemOf(db_, code));
    return {};
}

} // namespace dovrane
