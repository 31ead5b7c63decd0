#include "cli/terminal_text.h"

#include "text/encoding.h"

#include <cstdio>
#include <mutex>

namespace dovrane::cli {
namespace {

std::mutex outputLock;

void write(std::FILE* stream, std::string_view text)
{
    std::lock_guard guard(outputLock);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The next code point of a UTF-8 text; a stray byte counts as one column.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > text.size()) {
        ++i;
        return lead;
    }
    char32_t point = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return point;
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

std::string toTerminal(std::string_view gbk)
{
    std::string utf8 = gbkToUtf8(gbk);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        // Names come from the service and the files: an escape sequence in
        // one must not reach the terminal as a command.
        const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == '\x7f';
        out += control ? '?' : c;
    }
    return out;
}

std::optional<std::string> fromTerminal(std::string_view utf8)
{
    std::string gbk = utf8ToGbk(utf8);
    if (gbkToUtf8(gbk) != utf8)
        return std::nullopt;
    return gbk;
}

int displayWidth(std::string_view utf8)
{
    int columns = 0;
    for (std::size_t i = 0; i < utf8.size();)
        columns += isWide(nextCodePoint(utf8, i)) ? 2 : 1;
    return columns;
}

std::string padToWidth(std::string_view utf8, int columns)
{
    std::string out(utf8);
    for (int width = displayWidth(utf8); width < columns; ++width)
        out += ' ';
    return out;
}

void printOut(std::string_view utf8)
{
    write(stdout, utf8);
}

void printErr(std::string_view utf8)
{
    write(stderr, utf8);
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace dovrane::cli
