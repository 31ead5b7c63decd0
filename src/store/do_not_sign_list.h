#pragma once

#include "program/app_context.h"
#include "store/atomic_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dovrane {

// Sign_NO.dat in the data directory: a packed text of every forum name
// followed by "|", in list order. Like every text of the program it ends at
// its first zero byte.
inline constexpr char doNotSignFileName[] = "Sign_NO.dat";

// The names in Sign_NO.dat, in file order; empty when the file is missing,
// empty, unreadable or not a valid container.
std::vector<std::string> readDoNotSignList(const std::filesystem::path& dataDir);

// The names a sign run skips, read from Sign_NO.dat when the run starts;
// none when the file is missing or empty.
std::vector<std::string> loadSkipList(const std::filesystem::path& dataDir);

// The same with how the file was read: a list that is there but cannot be
// read (a link, no permission, too large) must not be taken for "skip
// nothing".
struct SkipList {
    std::vector<std::string> names;
    ReadStatus status = ReadStatus::missing;
};
SkipList readSkipList(const std::filesystem::path& dataDir);

// Replaces the whole list; true when the file was written. A name that would
// not read back as itself (holding "|" or a zero byte, or ending in half a
// two-byte character) fails the whole write, as do the same in the append.
bool writeDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names);

// Adds the names after the ones already stored (duplicates stay); a damaged
// file is replaced by the new names alone. True when the file was written;
// false, with the file untouched, when it exists but cannot be read.
bool appendDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names);

} // namespace dovrane
