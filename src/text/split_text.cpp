#include "text/split_text.h"

namespace dovrane {

namespace {

std::size_t characterLength(char first)
{
    return static_cast<unsigned char>(first) >= 0x80 ? 2 : 1;
}

} // namespace

std::size_t findSeparator(std::string_view text, std::string_view separator, std::size_t from)
{
    if (separator.empty())
        return std::string_view::npos;
    for (std::size_t i = from; i < text.size(); i += characterLength(text[i])) {
        if (text.compare(i, separator.size(), separator) == 0)
            return i;
    }
    return std::string_view::npos;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    for (std::size_t found = findSeparator(text, separator); found != std::string_view::npos;
         found = findSeparator(text, separator, pieceStart)) {
        pieces.emplace_back(text.substr(pieceStart, found - pieceStart));
        pieceStart = found + separator.size();
    }
    if (pieceStart < text.size())
        pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

bool endsInsideCharacter(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
        i += characterLength(text[i]);
    return i != text.size();
}

std::string withFinalSeparator(std::string text, std::string_view separator)
{
    if (text.empty())
        return text;
    std::size_t end = 0;
    for (std::size_t found = findSeparator(text, separator); found != std::string_view::npos;
         found = findSeparator(text, separator, end))
        end = found + separator.size();
    if (end == text.size())
        return text;
    if (endsInsideCharacter(std::string_view(text).substr(end)))
        text.pop_back();
    return text += separator;
}

} // namespace dovrane
