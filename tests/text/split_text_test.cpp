#include "text/split_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovrane {
namespace {

struct SplitCase {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
};

class SplitTextCase : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SplitTextCase, Splits)
{
    EXPECT_EQ(splitText(GetParam().text, GetParam().separator), GetParam().pieces);
}

using Pieces = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTextCase,
    ::testing::Values(SplitCase{"a|b|c", "|", Pieces{"a", "b", "c"}},
                      SplitCase{"a||b", "|", Pieces{"a", "", "b"}}, // two in a row: empty piece
                      SplitCase{"|a", "|", Pieces{"", "a"}}, // at the start: empty first piece
                      SplitCase{"a|b|", "|", Pieces{"a", "b"}}, // nothing after the last
                      SplitCase{"a||", "|", Pieces{"a", ""}}, SplitCase{"", "|", Pieces{}},
                      SplitCase{"abc", "|", Pieces{"abc"}}, SplitCase{"a\r\nb\r\n", "\r\n", Pieces{"a", "b"}},
                      SplitCase{"x-!!-y-!!-", "-!!-", Pieces{"x", "y"}},
                      // 乤 is 81 61 and 丄 81 41: their second bytes are never separators.
                      SplitCase{"乤a乤", "a", Pieces{"乤", "乤"}}, SplitCase{"丄A", "A", Pieces{"丄"}},
                      SplitCase{"吧，吧", "，", Pieces{"吧", "吧"}}, SplitCase{"abc", "", Pieces{"abc"}}));

TEST(FindSeparator, FindsOnlyAtCharacterStarts)
{
    EXPECT_EQ(findSeparator("乤", "a"), std::string::npos); // 81 61: its a is a second byte
    EXPECT_EQ(findSeparator("乤a", "a"), 2u);
    EXPECT_EQ(findSeparator("a|b|c", "|", 2), 3u);
    EXPECT_EQ(findSeparator("abc", ""), std::string::npos);
}

TEST(EndsInsideCharacter, OnlyADanglingLeadByte)
{
    EXPECT_FALSE(endsInsideCharacter(""));
    EXPECT_FALSE(endsInsideCharacter("a吧"));
    EXPECT_TRUE(endsInsideCharacter("a\x81"));
    EXPECT_FALSE(endsInsideCharacter("\x81|")); // the lead byte takes the "|"
}

struct FinalSeparatorCase {
    std::string text;
    std::string separator;
    std::string ready;
};

class WithFinalSeparator : public ::testing::TestWithParam<FinalSeparatorCase> { };

// What follows the result must become a piece of its own when split.
TEST_P(WithFinalSeparator, LetsTheNextPieceStandAlone)
{
    const FinalSeparatorCase& c = GetParam();
    const std::string ready = withFinalSeparator(c.text, c.separator);
    EXPECT_EQ(ready, c.ready);
    EXPECT_EQ(splitText(ready + "z", c.separator).back(), "z");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithFinalSeparator,
    ::testing::Values(FinalSeparatorCase{"", "|", ""}, FinalSeparatorCase{"a|", "|", "a|"},
                      FinalSeparatorCase{"a", "|", "a|"}, FinalSeparatorCase{"a\x81", "|", "a|"},
                      FinalSeparatorCase{"吧", "|", "吧|"}, FinalSeparatorCase{"x-!!-", "-!!-", "x-!!-"},
                      // The last "-!!-" overlaps the one before it: no end there.
                      FinalSeparatorCase{"x-!!-!!-", "-!!-", "x-!!-!!--!!-"}));

} // namespace
} // namespace dovrane
