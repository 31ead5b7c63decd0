#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovrane::cli {

// The core's texts are GBK with CR LF line ends; the terminal gets UTF-8
// with LF. Bytes that are no GBK character, and control characters other
// than line feed and tab, become "?".
std::string toTerminal(std::string_view gbk);

// A UTF-8 word from the command line as the core's GBK, or nothing when one
// of its characters has no GBK form (it could not be stored or matched).
std::optional<std::string> fromTerminal(std::string_view utf8);

// How many terminal columns a UTF-8 text takes: East Asian wide and
// full-width characters take two.
int displayWidth(std::string_view utf8);

// The text followed by spaces up to the given number of columns.
std::string padToWidth(std::string_view utf8, int columns);

// A UTF-8 text as a JSON string, quotes included.
std::string jsonString(std::string_view utf8);

// Whole lines to standard output and standard error; safe from any thread,
// and a line never interleaves with another.
void printOut(std::string_view utf8);
void printErr(std::string_view utf8);

} // namespace dovrane::cli
