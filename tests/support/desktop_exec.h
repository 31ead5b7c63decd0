/*
 * Cuts the Exec value out of a desktop entry's text and takes it apart, in two passes, into the
 * argument list a launcher would use.
 */
#pragma once

#include <string>
#include <vector>

namespace dovrane::test {

// The arguments of an Exec value as a launcher reads them: the string
// escapes first, then the quoting rule.
inline std::vector<std::string> parseExec(const std::string& value)
{
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // Two backslashes become one here, and the second pass may then read that one as an
            // escape of its own.
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool inArgument = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == '"')
                quoted = false;
            else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%')
                current += unescaped[++i];
            else
                current += c;
        } else if (c == ' ') {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            // The argument begins at the quote, not at its first character, so "" yields an empty
            // argument instead of none.
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

// The Exec value of a desktop entry's text.
inline std::string execValue(const std::string& entry)
{
    const std::size_t start = entry.find("\nExec=");
    // For "[D]\nExec=a b\nX" start is 3 and end is 12, so three characters from position 9 are
    // taken: "a b". The search begins after the newline that start points at, or it would find
    // that one again.
    const std::size_t end = entry.find('\n', start + 1);
    return entry.substr(start + 6, end - start - 6);
}

} // namespace dovrane::test
