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

// The lines of a file, opened for reading only; a file that cannot be opened
// has no lines.
std::vector<std::string> readTextLines(const std::filesystem::path& file);

} // namespace dovrane
