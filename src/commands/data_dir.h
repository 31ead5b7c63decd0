#pragma once

#include <filesystem>
#include <string>

namespace dovrane {

// Where the program keeps its files when no --data-dir is given:
// $XDG_DATA_HOME/dovrane, or ~/.local/share/dovrane.
std::filesystem::path defaultDataDir();

// Makes the data directory (owner-only, 0700, when it has to be created)
// and makes it the working directory, so that relative file names in the
// settings mean a file in it. Returns an empty text on success, otherwise
// what went wrong (GBK).
std::string enterDataDir(const std::filesystem::path& dataDir);

} // namespace dovrane
