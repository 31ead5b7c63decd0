#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dovrane {

// The default local forum list, created empty at start-up when missing.
inline constexpr char defaultLocalForumListName[] = "Sign_Tieba.txt";

// Where the list named in the settings is: a relative name is taken in the
// data directory. An empty name gives an empty path, which opens nothing.
std::filesystem::path localForumListPath(const std::filesystem::path& dataDir,
                                         const std::string& localForumFile);

// The lines of a local forum list: a line feed ends a line and a carriage
// return right before it is dropped; the last line needs no ending; empty
// lines stay and nothing is trimmed. A file that cannot be opened gives no
// lines. The file is only ever opened for reading.
std::vector<std::string> readLocalForumList(const std::filesystem::path& path);

// Creates an empty "Sign_Tieba.txt" in the data directory when there is none.
// True when the file exists afterwards.
bool ensureDefaultLocalForumList(const std::filesystem::path& dataDir);

} // namespace dovrane
