#include "text/text_between.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrane {
namespace {

struct BetweenCase {
    std::string text;
    std::string left;
    std::string right;
    std::string expected;
};

class TextBetweenCase : public ::testing::TestWithParam<BetweenCase> { };

TEST_P(TextBetweenCase, Cuts)
{
    std::string left = GetParam().left;
    std::string right = GetParam().right;
    EXPECT_EQ(textBetween(GetParam().text, left, right), GetParam().expected);
}

const std::string signReply = "{\"ctime\":0,\"error_code\":\"0\",\"error_msg\":\"\"}";

INSTANTIATE_TEST_SUITE_P(
    Table, TextBetweenCase,
    ::testing::Values(
        BetweenCase{signReply, "error_code\":\"", "\"", "0"},
        BetweenCase{signReply, "error_code#引号:#引号", "#引号", "0"},
        BetweenCase{signReply, "ERROR_CODE\":\"", "\"", "0"}, BetweenCase{"<b>Tbs</B>", "<B>", "</b>", "Tbs"},
        BetweenCase{signReply, "no_such\":\"", "\"", ""}, // left marker missing
        BetweenCase{"error_code\":\"0", "error_code\":\"", "\"", ""}, // right marker missing
        BetweenCase{"a=1; a=2;", "a=", ";", "1"}, // first occurrence wins
        BetweenCase{"[]", "[", "]", ""}, // right follows at once
        BetweenCase{"", "a", "b", ""}, BetweenCase{"abc", "", "c", "ab"}, // empty left: start of text
        BetweenCase{"abc", "a", "", ""}, // empty right: found at once
        BetweenCase{"", "", "", ""}, BetweenCase{"ab", "b", "", ""}, // empty remainder
        // 乤 is 81 61: its second byte is "a", never a marker start.
        BetweenCase{"乤bc=1;", "abc=", ";", ""}, BetweenCase{"乤abc=1;", "abc=", ";", "1"},
        // 丄 (81 41) and 乤 (81 61) differ only in the case of their second byte.
        BetweenCase{"x乤y", "丄", "y", ""}, BetweenCase{"x丄y", "丄", "Y", ""},
        BetweenCase{"信息：成功！", "信息：", "！", "成功"}, BetweenCase{"a乤b", "a", "b", "乤"}));

TEST(TextBetween, MarkersHoldTheQuoteAfterwards)
{
    std::string left = "error_code#引号:#引号";
    std::string right = "#引号";
    textBetween("", left, right);
    EXPECT_EQ(left, "error_code\":\"");
    EXPECT_EQ(right, "\"");
}

TEST(TextBetween, LiteralMarkers)
{
    EXPECT_EQ(textBetween("{\"tbs\":\"abc123\"}", "#引号tbs#引号:#引号", "#引号"), "abc123");
    EXPECT_EQ(textBetween("x", nullptr, nullptr), "");
}

} // namespace
} // namespace dovrane
