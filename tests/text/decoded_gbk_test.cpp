// The matcher's decoder against gbkToUtf8, and its offsets against ICU's own
// record of which source byte every decoded character came from.

#include "text/decoded_gbk.h"

#include "text/encoding.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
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
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, gbk.data() + gbk.size(),
                   offsets.data(), true, &error);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(error));
    offsets.resize(static_cast<size_t>(target - units.data()));
    return offsets; // every GBK character is in the BMP: one unit each
}

// Empty when the decoder agrees with gbkToUtf8 and ICU, else the first difference.
std::string compare(const std::string& gbk)
{
    DecodedGbk decoded(gbk);
    const std::string_view utf8 = decoded.utf8();
    if (utf8 != gbkToUtf8(gbk))
        return "decoded differently from gbkToUtf8";
    const std::vector<int32_t> starts = icuCharacterOffsets(gbk);
    // The expected GBK offset of every UTF-8 offset: an offset inside a
    // character maps to where that character starts.
    std::vector<std::uint32_t> expected;
    size_t character = 0;
    for (size_t u = 0; u < utf8.size(); ++u) {
        if ((static_cast<unsigned char>(utf8[u]) & 0xC0) != 0x80)
            ++character;
        if (character > starts.size())
            return "character count";
        expected.push_back(static_cast<std::uint32_t>(starts[character - 1]));
    }
    if (character != starts.size())
        return "character count";
    expected.push_back(static_cast<std::uint32_t>(gbk.size()));

    // Lookups in ascending, descending and random order.
    std::vector<size_t> order(expected.size());
    for (size_t u = 0; u < order.size(); ++u)
        order[u] = u;
    std::vector<size_t> descending(order.rbegin(), order.rend());
    std::vector<size_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(static_cast<unsigned>(gbk.size())));
    for (const auto* lookups : {&order, &descending, &shuffled}) {
        for (const size_t u : *lookups) {
            if (decoded.gbkOffset(u) != expected[u])
                return "utf8 offset " + std::to_string(u);
        }
    }
    return {};
}

TEST(DecodedGbk, AgreesOnEveryByteAfterEveryByte)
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

TEST(DecodedGbk, AgreesOnLongMixedTexts)
{
    // Bytes around every boundary of the GBK ranges, so that lead bytes meet
    // good and bad trail bytes in every order, and whole characters.
    const std::vector<std::string> pieces = {" ",    "0",    "?",    "@",    "A",        "a",       "~",
                                             "\x7F", "\x80", "\x81", "\xA0", "\xA1",     "\xB0",    "\xC9",
                                             "\xFE", "\xFF", "中",   "吧",   "\xAA\xA1", "\xFE\x50"};
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 50; ++round) {
        std::string gbk;
        while (gbk.size() < 2000)
            gbk += pieces[pick(random)];
        EXPECT_EQ(compare(gbk), "") << "round " << round;
    }
}

TEST(DecodedGbk, EveryDoubleByteCharacterAsGbkToUtf8HasIt)
{
    std::string all;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                all += {static_cast<char>(lead), static_cast<char>(trail), ' '};
    EXPECT_EQ(compare(all), "");
}

TEST(DecodedGbk, ReusedForTextsOfEverySize)
{
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += i % 3 ? "中文ab" : "\x80x\xFF";
    const std::vector<std::string> texts = {large, "吧", "", large.substr(0, 999), large, "a"};
    DecodedGbk reused;
    for (const std::string& text : texts) {
        reused.assign(text);
        DecodedGbk fresh(text);
        ASSERT_EQ(reused.utf8(), gbkToUtf8(text));
        for (size_t u = 0; u <= fresh.utf8().size(); u += 7)
            ASSERT_EQ(reused.gbkOffset(u), fresh.gbkOffset(u)) << u;
        EXPECT_EQ(reused.gbkOffset(reused.utf8().size()), text.size());
    }
}

TEST(DecodedGbk, TextEndsAtItsFirstZeroByte)
{
    using namespace std::string_literals;
    const std::string text = "吧\0ab"s;
    DecodedGbk decoded(text);
    EXPECT_EQ(decoded.utf8(), "\xE5\x90\xA7");
    EXPECT_EQ(decoded.gbkOffset(3), 2u);
    DecodedGbk empty("");
    EXPECT_EQ(empty.utf8(), "");
    EXPECT_EQ(empty.gbkOffset(0), 0u);
}

} // namespace
} // namespace dovrane
