#pragma once

#include <string>
#include <string_view>

// The few ASCII text operations the web request engine needs for header
// lines, cookies and URLs. Letter case is ASCII only: GBK bytes of 0x80 and
// above are never changed or matched loosely.
namespace dovrane::ascii {

char toLower(char c);
std::string toLower(std::string_view text);

// The first position of needle in text at or after from, letter case ignored;
// npos when there is none.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool containsNoCase(std::string_view text, std::string_view needle);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Without leading and trailing spaces.
std::string_view trimSpaces(std::string_view text);
// Without leading and trailing spaces and tabs.
std::string_view trimBlanks(std::string_view text);

// Removes every occurrence of what (exact case), left to right.
void removeAll(std::string& text, std::string_view what);

} // namespace dovrane::ascii
