#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

using namespace std::string_literals;

const std::string namePattern = "f?kw=(.*?)\"";

const std::string threeLinks = "<a href=\"/f?kw=%C0%EE\">李</a>\n"
                               "<a href=\"/f?kw=%B0%C9\">吧</a>\n"
                               "<a href=\"/f?kw=abc\">abc</a>\n";

std::vector<std::string> allMatches(const RegexMatcher& matcher, int group = 0)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= matcher.matchCount(); ++i)
        texts.push_back(group == 0 ? matcher.matchText(i) : matcher.subMatch(i, group));
    return texts;
}

TEST(RegexMatcher, FindsEveryLinkAndItsEscapedName)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(namePattern, threeLinks));
    EXPECT_EQ(matcher.matchCount(), 3);
    EXPECT_EQ(matcher.subMatch(2, 1), "%B0%C9");
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"%C0%EE", "%B0%C9", "abc"}));
}

TEST(RegexMatcher, ReadsLevelAndExperienceOfAForumRow)
{
    const std::string row = "<td><a href=\"/f/like/level?kw=%C0%EE&lv_t=lv_nav_intro\" class=\"cur_exp\" "
                            "target=\"_blank\">1234</a></td><td>"
                            "<a href=\"/f/like/level?kw=%C0%EE&lv_t=lv_nav_intro\">1234</a></td><td>"
                            "<div class=\"like_badge_lv\">7</div>"
                            "<a href=\"/f/like/level?kw=%C0%EE&lv_t=lv_nav_intro\"></a></td><td>";
    RegexMatcher experience;
    ASSERT_TRUE(experience.execute("lv_nav_intro\">(\\d*)</a></td><td>", row));
    EXPECT_EQ(allMatches(experience, 1), (std::vector<std::string>{"1234", ""}));
    RegexMatcher level;
    ASSERT_TRUE(level.execute("like_badge_lv\">(.*?)<", row));
    EXPECT_EQ(allMatches(level, 1), (std::vector<std::string>{"7"}));
    RegexMatcher names;
    ASSERT_TRUE(names.execute(namePattern, row));
    EXPECT_EQ(allMatches(names, 1), (std::vector<std::string>(3, "%C0%EE&lv_t=lv_nav_intro")));
}

TEST(RegexMatcher, IgnoresLetterCaseByDefault)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("F?KW=(.*?)\"", threeLinks));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"%C0%EE", "%B0%C9", "abc"}));

    ASSERT_TRUE(matcher.execute("F?KW=(.*?)\"", threeLinks, true));
    EXPECT_EQ(matcher.matchCount(), 0);
}

TEST(RegexMatcher, LazyGroupStopsAtFirstQuoteAndNeverCrossesLineFeed)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(namePattern, "kw=a\" kw=b\"c\" kw=x\ny\" kw=z\""));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"a", "b", "z"}));
}

TEST(RegexMatcher, DotMatchesCarriageReturnButNotLineFeed)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("a.b", "a\rb a\nb"));
    EXPECT_EQ(allMatches(matcher), (std::vector<std::string>{"a\rb"}));
}

TEST(RegexMatcher, AnchorsMatchAtLineBreaksUnlessSingleLineAsked)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("^(\\w+)$", "one\ntwo\nthree"));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"one", "two", "three"}));

    ASSERT_TRUE(matcher.execute("^(\\w+)$", "one\ntwo", false, false));
    EXPECT_EQ(matcher.matchCount(), 0);
    ASSERT_TRUE(matcher.execute("^(\\w+)", "one\ntwo", false, false));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"one"}));
}

TEST(RegexMatcher, GlobalOffKeepsOnlyTheFirstMatch)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(namePattern, threeLinks, false, true, false));
    EXPECT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.subMatch(1, 1), "%C0%EE");
}

TEST(RegexMatcher, CapturesWholeChineseCharacters)
{
    RegexMatcher matcher;
    // Each byte pair is one character: a dot never takes half of one.
    ASSERT_TRUE(matcher.execute("(..)", "中文ab吧"));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"中文", "ab"}));

    ASSERT_TRUE(matcher.execute("等级(.)级", "等级一级，等级二级"));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"一", "二"}));

    // 乤 (81 61) ends in the byte of "a"; searching for "a" must not find it.
    ASSERT_TRUE(matcher.execute("a", "乤乤a"));
    EXPECT_EQ(matcher.matchCount(), 1);
}

TEST(RegexMatcher, ScriptSyntax)
{
    struct Case {
        std::string pattern;
        std::string subject;
        std::vector<std::string> matches;
    };
    const std::vector<Case> cases = {
        {"\\d+", "１２34", {"34"}}, // \d is ASCII only
        {"a.*?c", "abcabc", {"abc", "abc"}},
        {"a.*c", "abcabc", {"abcabc"}},
        {"\\u5427", "吧", {"吧"}}, // \uhhhh escapes
        {"[^]", "吧", {"吧"}},
        {"(a)|b\\1", "b", {"b"}}, // a reference to an unset group matches empty
        {"\\bkw\\b", "kw skw kw_", {"kw"}},
        {"ａ", "Ａ", {"Ａ"}}, // full-width letters fold too
    };
    for (const Case& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.execute(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(allMatches(matcher), c.matches) << c.pattern;
    }
}

TEST(RegexMatcher, EmptyMatchesAdvanceOneCharacter)
{
    struct Case {
        std::string pattern;
        std::string subject;
        std::vector<std::string> matches;
    };
    const std::vector<Case> cases = {
        {"x*", "abc", {"", "", "", ""}}, {"b*", "abc", {"", "b", "", ""}},
        {"a*?", "aa", {"", "", ""}},     {"", "中文", {"", "", ""}}, // one character is two bytes here
        {"$", "a\nb", {"", ""}},
    };
    for (const Case& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.execute(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(allMatches(matcher), c.matches) << c.pattern;
    }
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("", "中文"));
    std::vector<int> positions;
    for (int i = 1; i <= matcher.matchCount(); ++i) {
        int position = 99;
        matcher.matchText(i, &position, true);
        positions.push_back(position);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 4}));
}

TEST(RegexMatcher, PositionsAreByteOffsetsInTheGbkSubject)
{
    RegexMatcher matcher;
    const std::string subject = "中文kw=ab\" 吧kw=%B0\"";
    ASSERT_TRUE(matcher.execute("kw=(.*?)\"", subject));
    ASSERT_EQ(matcher.matchCount(), 2);
    int position = 99;
    EXPECT_EQ(matcher.subMatch(1, 1, &position, true), "ab");
    EXPECT_EQ(position, 7);
    EXPECT_EQ(matcher.matchText(1, &position, true), "kw=ab\"");
    EXPECT_EQ(position, 4);
    EXPECT_EQ(matcher.subMatch(2, 1, &position, true), "%B0");
    EXPECT_EQ(position, static_cast<int>(subject.find("%B0")));
    EXPECT_EQ(matcher.matchText(2, &position, true), "kw=%B0\"");
    EXPECT_EQ(position, 13);

    // Without wantPosition the out-argument is left alone.
    position = 99;
    matcher.subMatch(1, 1, &position, false);
    EXPECT_EQ(position, 99);
}

TEST(RegexMatcher, PositionIsWhereTheTextIsFirstFoundFromTheMatchStart)
{
    RegexMatcher matcher;
    // Group 2 captured the second "a", but searching from the match start finds the first.
    ASSERT_TRUE(matcher.execute("(a)(a)", "xaa a"));
    int position = 99;
    EXPECT_EQ(matcher.subMatch(1, 2, &position, true), "a");
    EXPECT_EQ(position, 1);
    // An "a" before the match is not found: the search starts at the match.
    ASSERT_TRUE(matcher.execute("b(a)", "ab ba"));
    EXPECT_EQ(matcher.subMatch(1, 1, &position, true), "a");
    EXPECT_EQ(position, 4);
    // A group that took part in no match captured nothing, found at the match start.
    ASSERT_TRUE(matcher.execute("x(y)?z", "吧xz"));
    EXPECT_EQ(matcher.subMatch(1, 1, &position, true), "");
    EXPECT_EQ(position, 2);
}

TEST(RegexMatcher, IndexesOutsideTheMatchesGiveEmptyText)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(namePattern, threeLinks));
    int position = 99;
    for (const auto& [match, group] :
         std::vector<std::pair<int, int>>{{0, 1}, {4, 1}, {-1, 1}, {1, 0}, {1, 2}, {1, -1}}) {
        EXPECT_EQ(matcher.subMatch(match, group, &position, true), "") << match << "," << group;
        EXPECT_EQ(position, -2);
    }
    EXPECT_EQ(matcher.matchText(0), "");
    EXPECT_EQ(matcher.matchText(4), "");
}

TEST(RegexMatcher, InvalidPatternLeavesNothing)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(namePattern, threeLinks));
    EXPECT_FALSE(matcher.execute("f?kw=(.*?\"", threeLinks));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.subMatch(1, 1), "");
    EXPECT_EQ(matcher.firstMatchGroupCount(), 0);
    EXPECT_EQ(matcher.replace("x"), "");
    EXPECT_EQ(matcher.pattern(), "f?kw=(.*?\"");
    EXPECT_FALSE(matcher.execute("\\C", "abc")); // one byte of a character: refused
}

TEST(RegexMatcher, FreshMatcherIsEmpty)
{
    const RegexMatcher matcher;
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.pattern(), "");
    EXPECT_EQ(matcher.subMatch(1, 1), "");
    EXPECT_EQ(matcher.replace("x"), "");
    EXPECT_EQ(matcher.firstMatchGroupCount(), 0);
}

TEST(RegexMatcher, ExecuteSucceedsWithoutMatches)
{
    RegexMatcher matcher;
    EXPECT_TRUE(matcher.execute(namePattern, "no links here"));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_TRUE(matcher.execute(namePattern, ""));
    EXPECT_EQ(matcher.matchCount(), 0);
}

TEST(RegexMatcher, SubjectEndsAtItsFirstZeroByte)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("kw=(\\w+)", "kw=a\0kw=b"s));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"a"}));
    EXPECT_EQ(matcher.replace("X"), "X");
}

TEST(RegexMatcher, BytesThatAreNotGbkKeepTheirPlace)
{
    RegexMatcher matcher;
    // 0x81 before "0" is no character (it decodes to "?"), 0x80 is the euro
    // sign, 0xFF a character of its own; the results are the original bytes.
    const std::string subject = "\x81"
                                "0kw=\x80\xFF\"\x81";
    ASSERT_TRUE(matcher.execute("kw=(.*?)\"", subject));
    ASSERT_EQ(matcher.matchCount(), 1);
    int position = 0;
    EXPECT_EQ(matcher.subMatch(1, 1, &position, true), "\x80\xFF");
    EXPECT_EQ(position, 5);
    ASSERT_TRUE(matcher.execute("(.)$", subject));
    EXPECT_EQ(allMatches(matcher, 1), (std::vector<std::string>{"\x81"}));
}

TEST(RegexMatcher, GroupCountAndPattern)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("(a)(b)?(?:c)", "ac"));
    EXPECT_EQ(matcher.firstMatchGroupCount(), 2);
    EXPECT_EQ(matcher.pattern(), "(a)(b)?(?:c)");
    EXPECT_EQ(matcher.subMatch(1, 2), "");
}

TEST(RegexMatcher, ReplaceFollowsScriptRules)
{
    struct Case {
        std::string replacement;
        bool global;
        std::string expected;
    };
    const std::string subject = "kw=李 kw=吧 end";
    const std::vector<Case> cases = {
        {"[$1]", true, "[李] [吧] end"},          {"[$1]", false, "[李] kw=吧 end"},
        {"<$&>", true, "<kw=李> <kw=吧> end"},    {"$$1", true, "$1 $1 end"},
        {"$0$2$9$", true, "$0$2$9$ $0$2$9$ end"}, // no such groups: left as written
        {"$1$1", true, "李李 吧吧 end"},          {"", true, "  end"},
    };
    for (const Case& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.execute("kw=(.)", subject, false, true, c.global));
        EXPECT_EQ(matcher.replace(c.replacement), c.expected) << c.replacement;
    }
    RegexMatcher unmatched;
    ASSERT_TRUE(unmatched.execute("x(y)?", "axb"));
    EXPECT_EQ(unmatched.replace("[$1]"), "a[]b");
    ASSERT_TRUE(unmatched.execute("zzz", "axb"));
    EXPECT_EQ(unmatched.replace("!"), "axb");
}

TEST(RegexMatcher, ManyPatternsInTurnKeepTheirOwnMeaning)
{
    // More patterns than a thread keeps compiled, each run twice in turn.
    const std::string subject = "k0=a k1=bb k2=ccc k3=dddd k4=e k5=f k6=g k7=h k8=i k9=j";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10; ++i) {
            RegexMatcher matcher;
            const std::string key = "k" + std::to_string(i);
            ASSERT_TRUE(matcher.execute(key + "=(\\w+)", subject));
            ASSERT_EQ(matcher.matchCount(), 1) << key;
            EXPECT_EQ(matcher.subMatch(1, 1),
                      subject.substr(subject.find(key) + 3,
                                     subject.find(' ', subject.find(key)) - subject.find(key) - 3));
            ASSERT_TRUE(matcher.execute("K" + std::to_string(i) + "=(\\w+)", subject, true));
            EXPECT_EQ(matcher.matchCount(), 0);
        }
    }
}

TEST(RegexMatcher, DeepBacktrackingStillMatches)
{
    // Far more repetitions of a group than fit the JIT code's own stack.
    std::string subject;
    for (int i = 0; i < 20000; ++i)
        subject += "ab";
    subject += "c";
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("^(a|b)*c", subject));
    ASSERT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.matchText(1).size(), subject.size());
    EXPECT_EQ(matcher.subMatch(1, 1), "b");
}

TEST(RegexMatcher, MatchersOverOneTextStayIndependent)
{
    const std::string first = "kw=a\" kw=b\"";
    const std::string second = "kw=中\"";
    RegexMatcher names;
    RegexMatcher letters;
    ASSERT_TRUE(names.execute(namePattern, first));
    ASSERT_TRUE(letters.execute("(b)", first));
    ASSERT_TRUE(letters.execute(namePattern, second));
    EXPECT_EQ(allMatches(names, 1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(allMatches(letters, 1), (std::vector<std::string>{"中"}));
    // The first text again, now from a fresh buffer holding the same bytes.
    {
        RegexMatcher again;
        ASSERT_TRUE(again.execute("kw=(.)", std::string(first)));
        EXPECT_EQ(allMatches(again, 1), (std::vector<std::string>{"a", "b"}));
    }
    names = RegexMatcher();
    RegexMatcher later;
    ASSERT_TRUE(later.execute("kw=(.)", first));
    int position = 0;
    EXPECT_EQ(later.subMatch(2, 1, &position, true), "b");
    EXPECT_EQ(position, 9);
}

TEST(RegexMatcher, MatchersOnSeveralThreadsAtOnce)
{
    constexpr int threadCount = 4;
    std::vector<int> wrong(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                std::string page;
                std::vector<std::string> expected;
                for (int k = 0; k <= (i + t) % 7; ++k) {
                    const std::string name = "吧" + std::to_string(t) + "_" + std::to_string(k);
                    page += "中文<a href=\"/f?kw=" + name + "\">x</a>\n";
                    expected.push_back(name);
                }
                RegexMatcher matcher;
                if (!matcher.execute(namePattern, page) || allMatches(matcher, 1) != expected)
                    ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(threadCount, 0));
}

TEST(RegexMatcher, CopyKeepsItsOwnResults)
{
    RegexMatcher original;
    ASSERT_TRUE(original.execute(namePattern, threeLinks));
    const RegexMatcher copy = original;
    ASSERT_TRUE(original.execute("(b)", "abc"));
    EXPECT_EQ(copy.matchCount(), 3);
    EXPECT_EQ(copy.subMatch(3, 1), "abc");
    EXPECT_EQ(copy.pattern(), namePattern);
    EXPECT_EQ(original.subMatch(1, 1), "b");
}

} // namespace
} // namespace dovrane
