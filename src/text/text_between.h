#pragma once

#include <string>
#include <string_view>

namespace dovrane {

// The part of text between the first left marker and the first right marker
// after it; empty when either is missing. Markers are found without regard to
// the case of ASCII letters and only at the start of a character (a GBK
// double-byte character is skipped as a whole). Every "#引号" in a marker
// stands for a double quote, and the caller's marker holds the replaced text
// afterwards. An empty left marker is found at the start of the text; an empty
// right marker gives empty text.
std::string textBetween(std::string_view text, std::string& left, std::string& right);

// The same for markers that cannot be written back (literals).
std::string textBetween(std::string_view text, const char* left, const char* right);

} // namespace dovrane
