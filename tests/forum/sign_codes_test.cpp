// The sign reply codes sorted by what the run does with them.

#include "forum/sign_codes.h"
#include "forum/sign_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dovrane {
namespace {

// Checks the sign codes from two sides. A table of literal codes pins what classifySignCode gives
// for each, and two loops over signCodeTable() check that its entries are unique and described and
// that countsAsSigned and asksToSlowDown agree with them. The loops take the table's answers as
// given, so only the literal cases notice an entry moved to another class.
struct CodeCase {
    std::string code;
    SignAnswer answer;
};

class SignCodeClasses : public ::testing::TestWithParam<CodeCase> { };

TEST_P(SignCodeClasses, EachCodeHasItsClass)
{
    EXPECT_EQ(classifySignCode(GetParam().code), GetParam().answer) << GetParam().code;
}

// Codes match as whole text: "00" and " 0" equal 0 as numbers and "3400060" begins with "340006",
// yet all three are plain failures.
INSTANTIATE_TEST_SUITE_P(
    Table, SignCodeClasses,
    ::testing::Values(CodeCase{"0", SignAnswer::signedIn}, CodeCase{"160002", SignAnswer::signedIn},
                      CodeCase{"340011", SignAnswer::slowDown}, CodeCase{"340006", SignAnswer::forumFinal},
                      CodeCase{"2280015", SignAnswer::forumFinal}, CodeCase{"2280001", SignAnswer::forumFinal},
                      CodeCase{"1", SignAnswer::accountFinal}, CodeCase{"110000", SignAnswer::accountFinal},
                      CodeCase{"1990055", SignAnswer::accountFinal}, CodeCase{"2280007", SignAnswer::busy},
                      // Unknown codes, no code at all, and near misses are plain failures.
                      CodeCase{"110001", SignAnswer::plainFailure}, CodeCase{"160003", SignAnswer::plainFailure},
                      CodeCase{"", SignAnswer::plainFailure}, CodeCase{"00", SignAnswer::plainFailure},
                      CodeCase{" 0", SignAnswer::plainFailure}, CodeCase{"3400060", SignAnswer::plainFailure},
                      CodeCase{"-1", SignAnswer::plainFailure}));

TEST(SignCodeTable, EveryCodeIsListedOnceWithItsMeaningAndSource)
{
    std::set<std::string> seen;
    for (const SignCodeEntry& entry : signCodeTable()) {
        // insert() gives false in second when the set already holds the code.
        EXPECT_TRUE(seen.insert(entry.code).second) << entry.code << " is listed twice";
        EXPECT_NE(std::string(entry.meaning), "") << entry.code;
        EXPECT_NE(std::string(entry.source), "") << entry.code;
        // A code outside the table already gets plainFailure, so an entry with that answer would
        // change nothing.
        EXPECT_NE(entry.answer, SignAnswer::plainFailure) << entry.code << ": unknown codes need no line";
    }
}

TEST(SignCodeTable, TheRunsOldQuestionsFollowTheTable)
{
    for (const SignCodeEntry& entry : signCodeTable()) {
        // Equality checks both directions: a code with any other answer must not count as signed.
        EXPECT_EQ(countsAsSigned(entry.code), entry.answer == SignAnswer::signedIn) << entry.code;
        EXPECT_EQ(asksToSlowDown(entry.code), entry.answer == SignAnswer::slowDown) << entry.code;
    }
    // The loop sees listed codes only, so unlisted ones are asked about here.
    EXPECT_FALSE(countsAsSigned(""));
    EXPECT_FALSE(asksToSlowDown("110001"));
}

} // namespace
} // namespace dovrane
