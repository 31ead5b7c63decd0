#include "text/utf8_gbk_offsets.h"

#include <algorithm>

namespace dovrane {
namespace {

bool isLeadByte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

bool isTrailByte(unsigned char byte)
{
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

size_t utf8CharLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

} // namespace

std::vector<std::uint32_t> mapUtf8ToGbkOffsets(std::string_view gbk, std::string_view utf8)
{
    std::vector<std::uint32_t> offsets(utf8.size() + 1);
    size_t g = 0;
    size_t u = 0;
    while (g < gbk.size() && u < utf8.size()) {
        // An invalid trail byte is not swallowed by the lead byte before it: the
        // lead alone becomes one "?" and the next byte starts a unit of its own.
        const bool pair = isLeadByte(static_cast<unsigned char>(gbk[g])) && g + 1 < gbk.size()
                          && isTrailByte(static_cast<unsigned char>(gbk[g + 1]));
        const size_t charEnd =
            std::min(utf8.size(), u + utf8CharLength(static_cast<unsigned char>(utf8[u])));
        std::fill(offsets.begin() + static_cast<std::ptrdiff_t>(u),
                  offsets.begin() + static_cast<std::ptrdiff_t>(charEnd),
                  static_cast<std::uint32_t>(g));
        u = charEnd;
        g += pair ? 2 : 1;
    }
    // Both run out together for any output of gbkToUtf8; the clamp only keeps
    // offsets inside the text should they ever not.
    std::fill(offsets.begin() + static_cast<std::ptrdiff_t>(u), offsets.end(),
              static_cast<std::uint32_t>(std::min(g, gbk.size())));
    return offsets;
}

} // namespace dovrane
