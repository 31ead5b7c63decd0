#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace dovrane::test {

// A direct look into an SQLite file with SQLite's own API, beside the
// program's reading of it: what the tests check the history against, and
// how they make files of other shapes.
class SqliteFile {
public:
    enum class Mode { read, write, create };
    explicit SqliteFile(const std::filesystem::path& file, Mode mode = Mode::read);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool opened() const { return db_ != nullptr; }
    // Every row of the query, each column as its bytes ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) const;
    // The first column of the first row; -1 when there is none or the query fails.
    std::int64_t integer(const std::string& sql) const;
    // SQLite's result code.
    int execute(const std::string& sql) const;
    std::string error() const;

private:
    sqlite3* db_ = nullptr;
};

} // namespace dovrane::test
