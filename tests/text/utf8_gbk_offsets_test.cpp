// The offset map of the matcher against ICU's own record of which source
// byte every decoded character came from.

#include "text/utf8_gbk_offsets.h"

#include "http/encoding.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <vector>

namespace dovrane {
namespace {

// The GBK offset at which each decoded character starts, as ICU reports it.
std::vector<int32_t> icuCharacterOffsets(const std::string& gbk)
{
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-936-2000", &error);
    std::vector<UChar> units(gbk.size() + 1);
    std::vector<int32_t> offsets(gbk.size() + 1);
    UChar* target = units.data();
    const char* source = gbk.data();
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source,
                   gbk.data() + gbk.size(), offsets.data(), true, &error);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(error));
    offsets.resize(static_cast<size_t>(target - units.data()));
    return offsets;  // every GBK character is in the BMP: one unit each
}

// Empty when the map agrees with ICU, else a description of the first difference.
std::string compare(const std::string& gbk)
{
    const std::string utf8 = gbkToUtf8(gbk);
    const std::vector<std::uint32_t> map = mapUtf8ToGbkOffsets(gbk, utf8);
    const std::vector<int32_t> expected = icuCharacterOffsets(gbk);
    if (map.size() != utf8.size() + 1)
        return "map size";
    size_t character = 0;
    for (size_t u = 0; u < utf8.size(); ++u) {
        if ((static_cast<unsigned char>(utf8[u]) & 0xC0) == 0x80)
            continue;  // inside a character
        if (character >= expected.size()
            || map[u] != static_cast<std::uint32_t>(expected[character]))
            return "character " + std::to_string(character);
        ++character;
    }
    if (character != expected.size())
        return "character count";
    if (map.back() != gbk.size())
        return "end offset";
    return {};
}

TEST(Utf8GbkOffsets, AgreesWithIcuOnEveryByteAfterEveryByte)
{
    size_t failures = 0;
    for (int first = 1; first <= 0xFF; ++first) {
        for (int second = 1; second <= 0xFF; ++second) {
            const std::string gbk{static_cast<char>(first), static_cast<char>(second), 'a'};
            const std::string difference = compare(gbk);
            if (!difference.empty() && ++failures <= 5)
                ADD_FAILURE() << std::hex << first << " " << second << ": " << difference;
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(Utf8GbkOffsets, AgreesWithIcuOnLongMixedTexts)
{
    // Bytes around every boundary of the GBK ranges, so that lead bytes meet
    // good and bad trail bytes in every order.
    const std::vector<unsigned char> alphabet = {0x20, 0x30, 0x3F, 0x40, 0x41, 0x61, 0x7E, 0x7F,
                                                 0x80, 0x81, 0xA0, 0xA1, 0xB0, 0xC9, 0xFE, 0xFF};
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 50; ++round) {
        std::string gbk;
        for (int i = 0; i < 2000; ++i)
            gbk.push_back(static_cast<char>(alphabet[pick(random)]));
        EXPECT_EQ(compare(gbk), "") << "round " << round;
    }
}

TEST(Utf8GbkOffsets, EmptyText)
{
    EXPECT_EQ(mapUtf8ToGbkOffsets("", ""), (std::vector<std::uint32_t>{0}));
}

} // namespace
} // namespace dovrane
