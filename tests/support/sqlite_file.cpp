#include "support/sqlite_file.h"

#include <sqlite3.h>

namespace dovrane::test {

SqliteFile::SqliteFile(const std::filesystem::path& file, Mode mode)
{
    const int flags = mode == Mode::read ? SQLITE_OPEN_READONLY
        : mode == Mode::write            ? SQLITE_OPEN_READWRITE
                                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 5000);
}

SqliteFile::~SqliteFile()
{
    sqlite3_close_v2(db_);
}

std::vector<std::vector<std::string>> SqliteFile::rows(const std::string& sql) const
{
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                row.emplace_back("NULL");
                continue;
            }
            const void* data = sqlite3_column_blob(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            row.emplace_back(data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                                  : std::string());
        }
        result.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return result;
}

std::int64_t SqliteFile::integer(const std::string& sql) const
{
    sqlite3_stmt* statement = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

int SqliteFile::execute(const std::string& sql) const
{
    return db_ ? sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) : SQLITE_CANTOPEN;
}

std::string SqliteFile::error() const
{
    return db_ ? sqlite3_errmsg(db_) : "not open";
}

} // namespace dovrane::test
