#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dovrane {

// The lines of a text: a line ends at a line feed, a carriage return right
// before it is not part of the line, the last line needs no ending, and empty
// lines are kept as they are.
std::vector<std::string> splitLines(std::string_view text);

// The lines of a file, opened for reading only (a read-only file still gives
// its lines). A file that cannot be opened, and one larger than 64 MiB, has
// no lines; so has an empty path.
std::vector<std::string> readTextLines(const std::filesystem::path& file);

} // namespace dovrane
