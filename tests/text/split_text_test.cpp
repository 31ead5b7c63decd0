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

} // namespace
} // namespace dovrane
