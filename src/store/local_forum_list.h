#pragma once

#include <filesystem>

namespace dovrane {

// The default local forum list, created empty at start-up when missing.
inline constexpr char defaultLocalForumListName[] = "Sign_Tieba.txt";

// Creates an empty "Sign_Tieba.txt" in the data directory when there is none.
// True when the file exists afterwards.
bool ensureDefaultLocalForumList(const std::filesystem::path& dataDir);

} // namespace dovrane
