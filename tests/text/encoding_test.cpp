// Encodings against Python's codecs as an independent reference.
//
// The tables come from encoding_oracle.py (gbk = code page 936 and cp950 =
// code page 950 as Python has them). Python and Windows part ways on a few
// byte ranges; Windows (ICU's windows-936-2000 and windows-950-2000 tables)
// is what the program must follow there, and each test below says how:
//
// - Single byte 0x80 is the euro sign in Windows code page 936 (added in
//   1998); Python's gbk codec leaves it undefined and cannot encode U+20AC.
// - Single byte 0xFF is U+F8F5 (private use) in Windows; undefined in Python.
// - 2149 double-byte codes: GBK's user-defined areas (AAA1-AFFE, F8A1-FEFE,
//   A140-A7A0) and the codes GBK leaves unassigned inside its symbol rows
//   (A2AB-A2B0, A6D9-A6DF, A8BC, D7FA-D7FE, FE50-FEA0 and others). Windows
//   maps them one to one onto the private use area U+E000-U+E864; Python
//   leaves them undefined. (GB18030 later gave FE50-FEA0 real characters; code page
//   936 keeps them private.)
// - Big5 user-defined areas (8140-A0FE, C6A1-C8FE, FA40-FEFE) are private
//   use characters in Windows code page 950. Python's cp950 leaves them
//   undefined, except 249 codes in C6A1-C7FC where it follows the ETEN
//   extension (circled numbers, kana, Cyrillic); Windows does not. Those that
//   land on U+E000-U+E864 have a GBK form (the user-defined GBK codes above);
//   the others have none.
// - Big5 A3C0-A3FE (but A3E1, the euro) are unassigned in both; Windows
//   decodes each to "?".

#include "text/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dovrane {
namespace {

using Row = std::vector<std::string>;

std::string fromHex(std::string_view hex)
{
    std::string bytes;
    if (hex == ".")
        return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
    }
    return hex.empty() ? "." : hex;
}

std::vector<Row> readTable(const std::string& name)
{
    std::ifstream in(std::string(DOVRANE_ENCODING_VECTORS) + "/" + name);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row row;
        for (std::string field; fields >> field;)
            row.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The one code point of a UTF-8 text, or 0xFFFFFFFF when it holds another number.
char32_t onlyCodePoint(std::string_view utf8)
{
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 1 && b[0] < 0x80)
        return b[0];
    if (utf8.size() == 2 && (b[0] & 0xE0) == 0xC0)
        return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    if (utf8.size() == 3 && (b[0] & 0xF0) == 0xE0)
        return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    return 0xFFFFFFFF;
}

std::string utf8Of(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string percentOf(std::string_view bytes)
{
    std::string text;
    const std::string hex = toHex(bytes);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += "%" + hex.substr(i, 2);
    return text;
}

// Collects mismatches so that a broken table reports a few, not thousands.
class Mismatches {
public:
    void add(const std::string& what)
    {
        if (++count_ <= 10)
            first_ += what + "\n";
    }
    bool empty() const { return count_ == 0; }
    friend std::ostream& operator<<(std::ostream& out, const Mismatches& m)
    {
        return out << m.count_ << " mismatches, first ones:\n" << m.first_;
    }

private:
    size_t count_ = 0;
    std::string first_;
};

class GbkTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rows_ = readTable("gbk.txt"); }
    static std::vector<Row> rows_;

    static std::vector<Row> doubleBytes()
    {
        std::vector<Row> result;
        for (const Row& row : rows_)
            if (row[0].size() == 4)
                result.push_back(row);
        return result;
    }
};
std::vector<Row> GbkTable::rows_;

TEST_F(GbkTable, ReferenceTableIsComplete)
{
    // 128 single bytes and 126 lead bytes times 190 trail bytes.
    EXPECT_EQ(rows_.size(), 128u + 126u * 190u);
}

TEST_F(GbkTable, DecodesAsPythonWhereverPythonDecodes)
{
    Mismatches decode;
    Mismatches escape;
    for (const Row& row : rows_) {
        if (row[1] == "-")
            continue;
        const std::string gbk = fromHex(row[0]);
        const std::string utf8 = fromHex(row[1]);
        if (gbkToUtf8(gbk) != utf8)
            decode.add(row[0] + " gave " + toHex(gbkToUtf8(gbk)) + ", Python " + row[1]);
        if (urlEncodeUtf8(gbk) != percentOf(utf8))
            escape.add(row[0] + " escaped as " + urlEncodeUtf8(gbk));
    }
    EXPECT_TRUE(decode.empty()) << decode;
    EXPECT_TRUE(escape.empty()) << escape;
}

TEST_F(GbkTable, SingleBytesPythonRefusesFollowWindows)
{
    EXPECT_EQ(gbkToUtf8("\x80"), "\xE2\x82\xAC"); // euro sign
    EXPECT_EQ(utf8ToGbk("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(gbkToUtf8("\xFF"), "\xEF\xA3\xB5"); // U+F8F5
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        // A lead byte with nothing behind it is not a character.
        const std::string alone(1, static_cast<char>(lead));
        EXPECT_EQ(gbkToUtf8(alone), "?") << std::hex << lead;
        EXPECT_EQ(gbkToUtf8(alone + " "), "? ") << std::hex << lead;
    }
}

TEST_F(GbkTable, DoubleBytesPythonRefusesArePrivateUse)
{
    Mismatches notPrivate;
    std::set<char32_t> seen;
    size_t refused = 0;
    for (const Row& row : doubleBytes()) {
        if (row[1] != "-")
            continue;
        ++refused;
        const char32_t cp = onlyCodePoint(gbkToUtf8(fromHex(row[0])));
        if (cp < 0xE000 || cp > 0xE864)
            notPrivate.add(row[0] + " gave " + toHex(gbkToUtf8(fromHex(row[0]))));
        seen.insert(cp);
    }
    EXPECT_TRUE(notPrivate.empty()) << notPrivate;
    // One code for each of U+E000..U+E864, none twice, none left over.
    EXPECT_EQ(refused, 0xE865u - 0xE000u);
    EXPECT_EQ(seen.size(), refused);
}

TEST_F(GbkTable, EveryDoubleByteCharacterRoundTripsThroughUtf8)
{
    Mismatches viaConversion;
    Mismatches viaEscaping;
    for (const Row& row : doubleBytes()) {
        const std::string gbk = fromHex(row[0]);
        const std::string back = utf8ToGbk(gbkToUtf8(gbk));
        if (back != gbk)
            viaConversion.add(row[0] + " came back as " + toHex(back));
        const std::string unescaped = urlDecodeUtf8(urlEncodeUtf8(gbk));
        if (unescaped != gbk)
            viaEscaping.add(row[0] + " came back as " + toHex(unescaped));
    }
    EXPECT_TRUE(viaConversion.empty()) << viaConversion;
    EXPECT_TRUE(viaEscaping.empty()) << viaEscaping;
}

TEST_F(GbkTable, WholeTableConvertsAsOneText)
{
    std::string all;
    std::string expected;
    for (const Row& row : doubleBytes()) {
        const std::string gbk = fromHex(row[0]);
        all += gbk;
        expected += row[1] == "-" ? gbkToUtf8(gbk) : fromHex(row[1]);
        // A space is below every trail byte, so it cannot join a character.
        all += " ";
        expected += " ";
    }
    const std::string utf8 = gbkToUtf8(all);
    EXPECT_EQ(utf8, expected);
    EXPECT_EQ(utf8ToGbk(utf8), all);
    // Without separators the characters still keep their boundaries.
    std::string packed = all;
    std::erase(packed, ' ');
    std::string packedUtf8 = expected;
    std::erase(packedUtf8, ' ');
    EXPECT_EQ(gbkToUtf8(packed), packedUtf8);
}

TEST_F(GbkTable, SimplifyingKeepsByteLengthAndCharacterBoundaries)
{
    std::string all;
    for (const Row& row : doubleBytes()) {
        all += fromHex(row[0]);
        all += "a";
    }
    const std::string simplified = toSimplifiedChinese(all);
    ASSERT_EQ(simplified.size(), all.size());
    EXPECT_NE(simplified, all); // GBK holds traditional characters too
    Mismatches misaligned;
    for (size_t i = 2; i < all.size(); i += 3)
        if (simplified[i] != 'a')
            misaligned.add("after " + toHex(all.substr(i - 2, 2)));
    EXPECT_TRUE(misaligned.empty()) << misaligned;
}

class Big5Table : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rows_ = readTable("big5.txt"); }
    static std::vector<Row> rows_;
};
std::vector<Row> Big5Table::rows_;

bool big5UserDefined(const std::string& code)
{
    return (code >= "8140" && code <= "A0FE") || (code >= "C6A1" && code <= "C8FE") || code >= "FA40";
}

TEST_F(Big5Table, DecodesAndConvertsAsPythonOutsideUserDefinedAreas)
{
    ASSERT_EQ(rows_.size(), 126u * 157u);
    Mismatches decode;
    Mismatches convert;
    for (const Row& row : rows_) {
        if (row[1] == "-" || big5UserDefined(row[0]))
            continue;
        const std::string big5 = fromHex(row[0]);
        const std::string utf8 = fromHex(row[1]);
        const std::string wide = multiByteToWide(big5, codePageBig5);
        if (wideToMultiByte(wide, codePageUtf8) != utf8)
            decode.add(row[0] + " gave " + toHex(wideToMultiByte(wide, codePageUtf8)));
        std::string expected = row[2] == "!" ? "" : fromHex(row[2]);
        if (row[0] == "A3E1")
            expected = "\x80"; // the euro: code page 936 holds it, Python's gbk does not
        if (big5ToGbk(big5) != expected)
            convert.add(row[0] + " gave " + toHex(big5ToGbk(big5)) + ", expected " + toHex(expected));
    }
    EXPECT_TRUE(decode.empty()) << decode;
    EXPECT_TRUE(convert.empty()) << convert;
}

TEST_F(Big5Table, UserDefinedAreasArePrivateUse)
{
    Mismatches unexpected;
    size_t withGbkForm = 0;
    size_t etenExtensions = 0;
    for (const Row& row : rows_) {
        if (!big5UserDefined(row[0]))
            continue;
        if (row[1] != "-")
            ++etenExtensions;
        const std::string big5 = fromHex(row[0]);
        const char32_t cp = onlyCodePoint(wideToMultiByte(multiByteToWide(big5, codePageBig5), codePageUtf8));
        const std::string gbk = big5ToGbk(big5);
        if (cp < 0xE000 || cp > 0xF848) {
            unexpected.add(row[0] + " is not private use");
        } else if (cp <= 0xE864) {
            ++withGbkForm;
            if (gbk.size() != 2 || gbkToUtf8(gbk) != utf8Of(cp))
                unexpected.add(row[0] + " lost its GBK form: " + toHex(gbk));
        } else if (!gbk.empty()) {
            unexpected.add(row[0] + " has no GBK form but gave " + toHex(gbk));
        }
    }
    EXPECT_TRUE(unexpected.empty()) << unexpected;
    EXPECT_EQ(withGbkForm, 0xE865u - 0xE000u);
    EXPECT_EQ(etenExtensions, 249u);
}

TEST_F(Big5Table, UnassignedCodesBecomeQuestionMarks)
{
    Mismatches unexpected;
    for (const Row& row : rows_) {
        if (row[1] != "-" || big5UserDefined(row[0]))
            continue;
        const std::string gbk = big5ToGbk(fromHex(row[0]));
        if (row[0] < "A3C0" || row[0] > "A3FE" || gbk != "?")
            unexpected.add(row[0] + " gave " + toHex(gbk));
    }
    EXPECT_TRUE(unexpected.empty()) << unexpected;
}

TEST(Big5ToGbk, EndsBeforeTheFirstCharacterWithoutGbkForm)
{
    // A440 is 一; A145 (U+2027) and A1C2 (U+00AF) have no GBK form.
    EXPECT_EQ(big5ToGbk("ab\xA4\x40\xA1\x45xyz"), "ab一");
    EXPECT_EQ(big5ToGbk("\xA1\xC2tail"), "");
    EXPECT_EQ(big5ToGbk(""), "");
}

TEST(Simplified, TraditionalCharactersBecomeSimplified)
{
    // 們說體國愛 in Big5, then in GBK.
    const std::string big5 = "\xAD\xCC\xBB\xA1\xC5\xE9\xB0\xEA\xB7\x52";
    EXPECT_EQ(big5ToSimplifiedGbk(big5), "们说体国爱");
    EXPECT_EQ(toSimplifiedChinese("\x82\x83\xD5\x66 ok"), "们说 ok");
    EXPECT_EQ(toSimplifiedChinese("简体 stays"), "简体 stays");
}

TEST(Simplified, SingleByteCharactersDoNotShiftTheScan)
{
    // 0x80 (euro) and 0xFF are whole characters of one byte in code page 936.
    EXPECT_EQ(toSimplifiedChinese("\x80\x82\x83"), "\x80们");
    EXPECT_EQ(toSimplifiedChinese("\xFF\x82\x83"), "\xFF们");
}

struct UrlCase {
    std::string input;
    std::string expected;
};

using namespace std::string_literals;

class UrlDecodeGbkCase : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlDecodeGbkCase, Decodes)
{
    EXPECT_EQ(urlDecodeGbk(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlDecodeGbkCase,
    ::testing::Values(UrlCase{"%B0%C9", "吧"}, UrlCase{"%b0%c9", "吧"}, UrlCase{"%C0%EE", "李"},
                      UrlCase{"a+b", "a+b"}, UrlCase{"%2B%26%3D", "+&="}, UrlCase{"", ""},
                      // Zero bytes: an escaped one adds nothing, a real one ends the text.
                      UrlCase{"x%00y", "xy"}, UrlCase{"%41\0%42"s, "A"},
                      // A "%" without two hex digits behind it stays as it is.
                      UrlCase{"%", "%"}, UrlCase{"abc%", "abc%"}, UrlCase{"%4", "%4"},
                      UrlCase{"%4g%41", "%4gA"}, UrlCase{"%%41", "%A"}, UrlCase{"%zz", "%zz"},
                      UrlCase{"100% sure", "100% sure"}));

class UrlDecodeUtf8Case : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlDecodeUtf8Case, Decodes)
{
    EXPECT_EQ(urlDecodeUtf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlDecodeUtf8Case,
                         ::testing::Values(UrlCase{"%E5%90%A7", "吧"}, UrlCase{"%e5%90%a7", "吧"},
                                           UrlCase{"kw=%E5%90%A7&tbs=1+2", "kw=吧&tbs=1+2"},
                                           UrlCase{"%E5%90", "?"}, // a cut character
                                           UrlCase{"%FF%41", "?A"}, // a byte that never starts UTF-8
                                           UrlCase{"%F0%9F%98%80", "?"}, // a character GBK lacks
                                           UrlCase{"%E5%90%A7%", "吧%"}, UrlCase{"%E5%9%A7", "?%9?"},
                                           UrlCase{"a%00b", "ab"}));

TEST(UrlTables, DecodeGbkAgreesWithPythonUnquote)
{
    const std::vector<Row> rows = readTable("url_decode.txt");
    ASSERT_EQ(rows.size(), 3000u);
    Mismatches mismatches;
    for (const Row& row : rows) {
        const std::string got = urlDecodeGbk(fromHex(row[0]));
        if (got != fromHex(row[1]))
            mismatches.add(fromHex(row[0]) + " gave " + toHex(got) + ", Python " + row[1]);
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches;
}

TEST(UrlTables, DecodeUtf8AgreesWithPythonUnquote)
{
    const std::vector<Row> rows = readTable("url_decode_utf8.txt");
    ASSERT_EQ(rows.size(), 3000u);
    Mismatches mismatches;
    for (const Row& row : rows) {
        const std::string got = urlDecodeUtf8(fromHex(row[0]));
        if (got != fromHex(row[1]))
            mismatches.add(fromHex(row[0]) + " gave " + toHex(got) + ", Python " + row[1]);
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches;
}

class UrlEncodeCase : public ::testing::TestWithParam<UrlCase> { };

TEST_P(UrlEncodeCase, EscapesEveryByte)
{
    EXPECT_EQ(urlEncodeUtf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlEncodeCase,
                         ::testing::Values(UrlCase{"吧", "%E5%90%A7"}, UrlCase{"abc", "%61%62%63"},
                                           UrlCase{"\t", "%09"}, UrlCase{"a b+", "%61%20%62%2B"},
                                           UrlCase{"", ""}, UrlCase{"ab\0cd"s, "%61%62"}));

TEST(UrlEncode, KeepSafeLeavesCommaToNineAndLettersAlone)
{
    EXPECT_EQ(urlEncodeUtf8(",-./09AZaz+ 吧_~", true), ",-./09AZaz%2B%20%E5%90%A7%5F%7E");
}

TEST(Utf8BytesToGbk, ComposesBaseAndCombiningMarks)
{
    using namespace std::string_literals;
    EXPECT_EQ(utf8BytesToGbk("e\xCC\x81"), "é"); // e + U+0301
    EXPECT_EQ(utf8BytesToGbk("a\xCC\x80"), "à"); // a + U+0300
    EXPECT_EQ(utf8BytesToGbk("u\xCC\x88\xCC\x81"), "ǘ"); // two marks, composed in turn
    EXPECT_EQ(utf8BytesToGbk("x\xCC\x81"), "x?"); // no precomposed form
    // A compatibility ideograph is not a composition: it keeps its own code.
    EXPECT_EQ(utf8BytesToGbk("\xEF\xA8\x8C"), "\xFE\x40");
    // Exactly the given bytes: a zero byte inside ends the text.
    EXPECT_EQ(utf8BytesToGbk("ab\0cd"s), "ab");
}

TEST(Conversions, ZeroByteEndsEveryText)
{
    using namespace std::string_literals;
    EXPECT_EQ(utf8ToGbk("\xE5\x90\xA7\0tail"s), "吧");
    EXPECT_EQ(gbkToUtf8("吧\0tail"s), "\xE5\x90\xA7");
    EXPECT_EQ(multiByteToWide("a\0b"s), "a\0"s);
    EXPECT_EQ(wideToMultiByte("a\0\0\0b\0"s), "a");
    EXPECT_EQ(big5ToGbk("\xA4\x40\0\xA4\x40"s), "一");
    EXPECT_EQ(toSimplifiedChinese("們\0們"s), "们");
}

TEST(Conversions, WideDefaultsAreUtf8InAndGbkOut)
{
    using namespace std::string_literals;
    EXPECT_EQ(multiByteToWide("\xE5\x90\xA7"), "\x27\x54"s);
    EXPECT_EQ(wideToMultiByte("\x27\x54"s), "吧");
    EXPECT_EQ(multiByteToWide("吧", codePageGbk), "\x27\x54"s);
    EXPECT_EQ(wideToMultiByte("\x27\x54"s, codePageUtf8), "\xE5\x90\xA7");
}

TEST(Conversions, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b"),
              "a?b"); // U+1F600
    EXPECT_EQ(utf8ToGbk("a\xC3"
                        "b"),
              "a?b"); // cut sequence
    EXPECT_EQ(gbkToUtf8("a\x81"
                        "0"),
              "a?0"); // lead byte, bad trail
    EXPECT_EQ(utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), "中文");
}

} // namespace
} // namespace dovrane
