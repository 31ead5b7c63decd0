#include "text/text_lines.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace dovrane {

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        if (!terminated)
            end = text.size();
        size_t lineEnd = end;
        if (terminated && lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        lines.emplace_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return lines;
}

namespace {

constexpr std::uintmax_t maxLinesFileSize = 64u * 1024u * 1024u;

} // namespace

std::vector<std::string> readTextLines(const std::filesystem::path& file)
{
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return {};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > maxLinesFileSize)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return splitLines(text);
}

} // namespace dovrane
