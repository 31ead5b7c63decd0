#pragma once

#include <optional>
#include <string>

namespace dovrane::cli {

// Reads one session token from standard input: its first line, blanks
// trimmed, a leading "BDUSS=" dropped. On a terminal it asks for it on
// standard error and does not echo what is typed. Nothing when the input
// ends first or a stop signal comes, or when the line is longer than any
// token (which it says on standard error).
std::optional<std::string> readTokenFromStdin();

// Whether the text can be a BDUSS token: cookie-value characters only (no
// blanks, quotes, commas, semicolons or backslashes), so that it can neither
// break the Cookie header nor the request body it goes into.
bool isPlausibleToken(const std::string& token);

} // namespace dovrane::cli
