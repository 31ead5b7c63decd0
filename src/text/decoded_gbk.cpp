#include "text/decoded_gbk.h"

#include "text/encoding.h"

#include <algorithm>
#include <array>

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

// Bytes of the unit at gbk[g]. An invalid trail byte is not swallowed by the
// lead byte before it: the lead alone becomes one "?" and the next byte starts
// a unit of its own.
std::size_t unitLength(std::string_view gbk, std::size_t g)
{
    return isLeadByte(static_cast<unsigned char>(gbk[g])) && g + 1 < gbk.size()
            && isTrailByte(static_cast<unsigned char>(gbk[g + 1]))
        ? 2
        : 1;
}

std::size_t utf8CharLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The UTF-8 of one unit: up to three bytes (every GBK character is in the BMP).
struct Utf8Char {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};

constexpr std::size_t trailCount = 0xFE - 0x40 + 1;
constexpr std::size_t pairCount = (0xFE - 0x81 + 1) * trailCount;

std::size_t pairIndex(unsigned char lead, unsigned char trail)
{
    return (lead - 0x81u) * trailCount + (trail - 0x40u);
}

Utf8Char toUtf8Char(std::string_view utf8)
{
    Utf8Char c;
    c.length = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), 3));
    std::copy_n(utf8.begin(), c.length, c.bytes.begin());
    return c;
}

struct UnitTable {
    std::array<Utf8Char, 256> singles;
    std::array<Utf8Char, pairCount> pairs;

    UnitTable()
    {
        for (int byte = 1; byte < 256; ++byte)
            singles[static_cast<std::size_t>(byte)] =
                toUtf8Char(gbkToUtf8(std::string(1, static_cast<char>(byte))));
        // All pairs in one conversion, read back one character per pair.
        std::string all;
        all.reserve(pairCount * 2);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (isTrailByte(static_cast<unsigned char>(trail))) {
                    all.push_back(static_cast<char>(lead));
                    all.push_back(static_cast<char>(trail));
                }
            }
        }
        const std::string utf8 = gbkToUtf8(all);
        std::size_t u = 0;
        for (std::size_t g = 0; g < all.size() && u < utf8.size(); g += 2) {
            const std::size_t length = utf8CharLength(static_cast<unsigned char>(utf8[u]));
            const auto lead = static_cast<unsigned char>(all[g]);
            const auto trail = static_cast<unsigned char>(all[g + 1]);
            pairs[pairIndex(lead, trail)] = toUtf8Char(std::string_view(utf8).substr(u, length));
            u += length;
        }
    }
};

const UnitTable& unitTable()
{
    static const UnitTable table;
    return table;
}

} // namespace

void DecodedGbk::assign(std::string_view gbk)
{
    gbk_ = untilZero(gbk);
    const UnitTable& table = unitTable();
    const auto* in = reinterpret_cast<const unsigned char*>(gbk_.data());
    const std::size_t size = gbk_.size();

    // A unit of one byte decodes to at most three (the euro sign); each
    // character is copied as three bytes, so the buffer has room for that too.
    // A buffer far larger than needed is given back.
    const std::size_t needed = 3 * size + 3;
    if (utf8Capacity_ < needed || utf8Capacity_ > 4 * needed + (1u << 20)) {
        utf8Capacity_ = needed;
        utf8_ = std::make_unique_for_overwrite<char[]>(utf8Capacity_);
    }
    checkpoints_.clear();
    if (checkpoints_.capacity() > 4 * (needed / blockSize + 2) + (1u << 16))
        checkpoints_.shrink_to_fit();
    lastLookup_ = {0, 0};
    char* out = utf8_.get();
    checkpoints_.reserve(3 * size / blockSize + 2);
    std::size_t g = 0;
    std::size_t u = 0;
    std::size_t nextBlock = 0; // where the next block starts; never behind u
    while (g < size) {
        const unsigned char byte = in[g];
        if (byte < 0x80) {
            if (u == nextBlock) {
                checkpoints_.push_back({static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(g)});
                nextBlock += blockSize;
            }
            out[u++] = static_cast<char>(byte);
            ++g;
            continue;
        }
        const bool pair = isLeadByte(byte) && g + 1 < size && isTrailByte(in[g + 1]);
        const Utf8Char& c = pair ? table.pairs[pairIndex(byte, in[g + 1])] : table.singles[byte];
        // A character is shorter than a block: at most one block starts inside it.
        if (nextBlock < u + c.length) {
            checkpoints_.push_back({static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(g)});
            nextBlock += blockSize;
        }
        std::copy_n(c.bytes.data(), c.bytes.size(), out + u);
        u += c.length;
        g += pair ? 2 : 1;
    }
    if (nextBlock <= u)
        checkpoints_.push_back({static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(size)});
    utf8Size_ = u;
}

std::uint32_t DecodedGbk::gbkOffset(std::size_t utf8Offset)
{
    utf8Offset = std::min(utf8Offset, utf8Size_);
    Checkpoint from = checkpoints_[utf8Offset / blockSize];
    if (lastLookup_.utf8 > from.utf8 && lastLookup_.utf8 <= utf8Offset)
        from = lastLookup_;
    std::size_t u = from.utf8;
    std::size_t g = from.gbk;
    while (u < utf8Offset) {
        const std::size_t charEnd = u + utf8CharLength(static_cast<unsigned char>(utf8_[u]));
        if (charEnd > utf8Offset)
            break; // inside this character
        u = charEnd;
        g += unitLength(gbk_, g);
    }
    lastLookup_ = {static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(g)};
    return static_cast<std::uint32_t>(g);
}

} // namespace dovrane
