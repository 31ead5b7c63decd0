#include "text/text_between.h"

namespace dovrane {
namespace {

constexpr std::string_view quotePlaceholder = "#引号";

void replaceQuotePlaceholders(std::string& marker)
{
    // "#" is ASCII below 0x40, so it never is the second byte of a character.
    size_t at = 0;
    while ((at = marker.find(quotePlaceholder, at)) != std::string::npos) {
        marker.replace(at, quotePlaceholder.size(), 1, '"');
        ++at;
    }
}

bool isDoubleByteLead(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether marker stands at text[at], letter case of ASCII ignored. The second
// byte of a double-byte character may be a letter, so it is compared exactly.
bool markerAt(std::string_view text, size_t at, std::string_view marker)
{
    if (text.size() - at < marker.size())
        return false;
    for (size_t i = 0; i < marker.size(); ++i) {
        if (isDoubleByteLead(marker[i])) {
            if (text[at + i] != marker[i])
                return false;
            if (i + 1 < marker.size()) {
                ++i;
                if (text[at + i] != marker[i])
                    return false;
            }
        } else if (asciiLower(text[at + i]) != asciiLower(marker[i])) {
            return false;
        }
    }
    return true;
}

size_t findMarker(std::string_view text, std::string_view marker)
{
    if (text.empty())
        return std::string_view::npos;
    size_t at = 0;
    while (at < text.size()) {
        if (markerAt(text, at, marker))
            return at;
        at += isDoubleByteLead(text[at]) ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string between(std::string_view text, std::string_view left, std::string_view right)
{
    const size_t leftAt = findMarker(text, left);
    if (leftAt == std::string_view::npos)
        return {};
    const std::string_view remainder = text.substr(leftAt + left.size());
    const size_t rightAt = findMarker(remainder, right);
    if (rightAt == std::string_view::npos)
        return {};
    return std::string(remainder.substr(0, rightAt));
}

} // namespace

std::string textBetween(std::string_view text, std::string& left, std::string& right)
{
    replaceQuotePlaceholders(left);
    replaceQuotePlaceholders(right);
    return between(text, left, right);
}

std::string textBetween(std::string_view text, const char* left, const char* right)
{
    std::string leftMarker = left ? left : "";
    std::string rightMarker = right ? right : "";
    return textBetween(text, leftMarker, rightMarker);
}

} // namespace dovrane
