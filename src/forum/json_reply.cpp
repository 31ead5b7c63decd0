#include "forum/json_reply.h"

#include <string>

namespace dovrane {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool isWholeJsonObject(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    if (at == text.size() || text[at] != '{')
        return false;
    std::string open; // the closers still owed, innermost last
    bool inString = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            open += '}';
        } else if (c == '[') {
            open += ']';
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c)
                return false;
            open.pop_back();
            if (open.empty())
                break;
        }
    }
    if (at == text.size() || !open.empty())
        return false;
    for (++at; at < text.size(); ++at) {
        if (!isBlank(text[at]))
            return false;
    }
    return true;
}

} // namespace dovrane
