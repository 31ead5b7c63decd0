// The liked-forum pages: cutting names, levels and experience out of a page,
// and paging through an account's pages on the fake forum service.

#include "forum/liked_forums.h"
#include "forum/forum_test_support.h"
#include "http/fetch_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace dovrane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Texts = std::vector<std::string>;

// One forum row as the service shows it: the name link and the two level
// links that carry the marker.
std::string row(const std::string& escapedName, const std::string& experience, const std::string& level)
{
    // Both level links end in the marker lv_nav_intro, and both also contain kw=, so one row gives
    // three matches of the name pattern: the name link and these two. Experience is the text
    // straight after the marker's closing quote and bracket; in the badge link a title attribute
    // follows the quote instead, so that link cannot be taken for an experience value.
    const std::string levelLink = "/f/like/level?kw=" + escapedName + "&lv_t=lv_nav_intro";
    return "<tr><td><a href=\"/f?kw=" + escapedName
        + "\" title=\"n\">n</a></td><td><a class=\"cur_exp\" href=\"" + levelLink + "\">" + experience
        + "</a></td><td><a class=\"like_badge\" href=\"" + levelLink
        + "\" title=\"t\"><div class=\"like_badge_title\">粉丝</div><div class=\"like_badge_lv\">" + level
        + "</div></a></td></tr>\r\n";
}

// One page with what all three parsers must make of it. The lists are independent: nothing pads
// them to equal length when a row lacks a part.
struct ParseCase {
    const char* name;
    std::string page;
    // Counts every match of the name pattern, marker links included, so it is usually larger than
    // names. Two full rows give 6 matches but 2 names.
    int matchCount;
    Texts names;
    Texts levels;
    Texts experiences;
    // GoogleTest finds this through the argument's type and prints the case name in failures
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ParseCase& testCase, std::ostream* out) { *out << testCase.name; }
};

class ParsePage : public ::testing::TestWithParam<ParseCase> { };

// Runs one page through the name parser, the plain counter and the level parser. The counter has
// to agree with the name parser's matchCount, so a change to the pattern in one must be made in
// the other.
TEST_P(ParsePage, NamesLevelsAndExperience)
{
    const ParseCase& param = GetParam();
    const ForumNamesPage names = parseForumNames(param.page);
    EXPECT_EQ(names.matchCount, param.matchCount);
    EXPECT_EQ(countNameMatches(param.page), param.matchCount);
    EXPECT_EQ(names.names, param.names);
    const ForumLevelsPage levels = parseForumLevels(param.page);
    EXPECT_EQ(levels.levels, param.levels);
    EXPECT_EQ(levels.experiences, param.experiences);
}

// Each row() adds 3 matches, so two rows give 6 and three give 9. MissingBadge has 3 from its row
// plus 1 bare link, hence 4. Links with the marker are counted but never named, as MarkerLinksOnly
// shows with 2 matches and no names. A match must close with a quote on its own line. In the
// experience case 12a fails on the letter and 34 on the missing cell tag, leaving 56. The Chinese
// literals have to be GBK bytes to equal the decoded escapes.
INSTANTIATE_TEST_SUITE_P(
    Pages, ParsePage,
    ::testing::Values(
        ParseCase{"TwoForums", "<table>" + row("A", "123", "5") + row("B", "45", "12") + "</table>", 6,
                  Texts{"A", "B"}, Texts{"5", "12"}, Texts{"123", "45"}},
        // Levels and experience pair with the names in page order.
        ParseCase{"ThreeForumsInOrder", row("x", "7", "3") + row("y", "", "1") + row("z", "900", "18"), 9,
                  Texts{"x", "y", "z"}, Texts{"3", "1", "18"}, Texts{"7", "", "900"}},
        ParseCase{"GbkEscapes", row("%C0%EE", "1", "1") + row("%B0%C9%D6%F7", "2", "2"), 6,
                  Texts{"李", "吧主"}, Texts{"1", "2"}, Texts{"1", "2"}},
        ParseCase{
            "MarkerLinksOnly",
            R"(<a href="/f/like/level?kw=abc&lv_t=lv_nav_intro">1</a><a href="/x?kw=abc&lv_t=lv_nav_intro">)",
            2, Texts{}, Texts{}, Texts{}},
        ParseCase{"Nothing", "<html><body>no forums</body></html>", 0, Texts{}, Texts{}, Texts{}},
        ParseCase{"Empty", "", 0, Texts{}, Texts{}, Texts{}},
        // "f?" is an optional f; letter case is ignored.
        ParseCase{"AnyKwStartsAMatch", R"(<a href="/F?KW=abc">x</a> fkw=def" ?kw=ghi")", 3,
                  Texts{"abc", "def", "ghi"}, Texts{}, Texts{}},
        ParseCase{"NeitherTrimmedNorUnique", R"(kw=%20a%20" kw=%20a%20")", 2, Texts{" a ", " a "}, Texts{},
                  Texts{}},
        // A space in a link is "+", a real "+" is "%2B".
        ParseCase{"PlusIsASpace", R"(<a href="/f?kw=a+b">a b</a> kw=a%2Bb" kw=%C0%EE+%2B+")", 3,
                  Texts{"a b", "a+b", "李 + "}, Texts{}, Texts{}},
        ParseCase{"NoQuoteOnTheLine", "kw=abc\n\"", 0, Texts{}, Texts{}, Texts{}},
        // Experience is digits only, followed by the closing tags.
        ParseCase{"ExperienceNeedsDigitsAndClosingTags",
                  R"(lv_nav_intro">12a</a></td><td> lv_nav_intro">34</a></td> lv_nav_intro">56</a></td><td>)",
                  0, Texts{}, Texts{}, Texts{"56"}},
        ParseCase{"LevelIsAnyText", R"(like_badge_lv">十<like_badge_lv"><)", 0, Texts{}, Texts{"十", ""},
                  Texts{}},
        // A row without its badge: the lists simply differ in length.
        ParseCase{"MissingBadge", row("A", "1", "4") + R"(<a href="/f?kw=B">B</a>)", 4, Texts{"A", "B"},
                  Texts{"4"}, Texts{"1"}}),
    ForumCaseName{});

// Makes distinct names, f01, f02 and so on, because a listing drops repeated forums and equal
// names would shorten it. The two digits are only a minimum width: 2001 becomes f2001, well within
// the buffer.
Texts numberedForums(int count)
{
    Texts names;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        names.emplace_back(name);
    }
    return names;
}

std::string forumListJson(const Texts& names)
{
    std::string json = "[";
    // A size above 1 means something already follows the opening bracket, so the first name gets
    // no comma. An empty list gives [].
    for (const std::string& name : names)
        json += (json.size() > 1 ? "," : "") + jsonText(name);
    return json + "]";
}

// Has no query part, so it selects the requests for every page number in the log, and a fault
// given this path applies to every page.
const std::string likedPath = "/f/like/mylike";

// Each test calls start() with its own scenario before anything else; until then service is null
// and endpoints is unset.
class Listing : public ::testing::Test {
protected:
    void start(const std::string& scenario)
    {
        service = forumService(scenario);
        // A failed ASSERT returns from the enclosing function, which is why start() returns void
        // and why the null pointer is not used on the next line.
        ASSERT_NE(service, nullptr);
        endpoints = service->endpoints();
    }

    // Returns the targets with their queries, in log order, so tests can check which pages were
    // asked for and in what order. The log is emptied when start() runs and then grows over the
    // whole test.
    Texts pageTargets() const
    {
        Texts targets;
        for (const LoggedRequest& request : service->requestsTo(likedPath))
            targets.push_back(request.target);
        return targets;
    }

    // Not owned: it points to the one service that forumService() keeps for the whole program, so
    // it must not be deleted here.
    FakeForumService* service = nullptr;
    ServiceEndpoints endpoints;
};

// With 20 forums a page, 45 forums fill pages of 20, 20 and 5. The short third page does not end
// the listing; only a page without any match does, so a fourth request is needed.
TEST_F(Listing, PagesUntilAPageWithoutMatches)
{
    const Texts forums = numberedForums(45);
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 20, "forums": )"
          + forumListJson(forums) + "}]}");
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_EQ(listing.forums, forums);
    EXPECT_TRUE(listing.complete);
    // Three pages with forums and the empty one that ends the listing.
    EXPECT_THAT(pageTargets(),
                ElementsAre("/f/like/mylike?&pn=1", "/f/like/mylike?&pn=2", "/f/like/mylike?&pn=3",
                            "/f/like/mylike?&pn=4"));
    for (const LoggedRequest& request : service->requestsTo(likedPath)) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Cookie"), "BDUSS=TOKA");
    }
}

TEST_F(Listing, NamesAreDecodedFromGbkEscapes)
{
    // The names cover the characters that matter in a link: & would start a new parameter, a quote
    // would end the match, and + stands for a space unless escaped.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA",
                            "forums": ["李", "吧主", "a b&c", "x\"y", "a+b", "李 吧"]}]})");
    // The first two names are spelled as bytes to pin the result to GBK, whatever encoding the
    // source literals have.
    EXPECT_THAT(listLikedForums(endpoints, "BDUSS=TOKA").forums,
                ElementsAre("\xC0\xEE", "\xB0\xC9\xD6\xF7", "a b&c", "x\"y", "a+b", "李 吧"));
    // The service writes a space in a link as "+".
    EXPECT_NE(fetchLikedForumPage(endpoints, "BDUSS=TOKA", 1).find("kw=a+b%26c\""), std::string::npos);
}

// An account without forums is a complete, empty list, not a failure. The log is not cleared
// between the two listings, so the unknown login's single request brings the total to 2.
TEST_F(Listing, AnEmptyFirstPageCostsOneRequest)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA"}]})");
    const LikedForumListing none = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_TRUE(none.forums.empty());
    EXPECT_TRUE(none.complete);
    EXPECT_EQ(pageTargets().size(), 1u);
    EXPECT_TRUE(listLikedForums(endpoints, "BDUSS=UNKNOWN").forums.empty());
    EXPECT_EQ(pageTargets().size(), 2u);
}

TEST_F(Listing, TheVisitorCanStopThePaging)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 2, "forums": )"
          + forumListJson(numberedForums(10)) + "}]}");
    Texts seen;
    // The visitor gets the raw page along with the names parsed from it, and its return value
    // decides whether the next page is fetched.
    const bool wholeList =
        forEachLikedForumPage(endpoints, "BDUSS=TOKA", [&](const std::string& page, const ForumNamesPage& names) {
            EXPECT_EQ(names.matchCount, countNameMatches(page));
            seen.insert(seen.end(), names.names.begin(), names.names.end());
            // With two forums a page, seen holds 2 after page 1 and paging goes on; after page 2
            // it holds 4, this is false, and page 3 is never requested.
            return seen.size() < 4;
        });
    EXPECT_FALSE(wholeList);
    EXPECT_THAT(seen, ElementsAre("f01", "f02", "f03", "f04"));
    EXPECT_EQ(pageTargets().size(), 2u);
}

// Parses a page written by the fake service instead of row(), so the parsers are also checked
// against the markup the listing tests rely on: again three matches a forum, 6 for two.
TEST_F(Listing, LevelsAndExperienceFromAServicePage)
{
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "forums": [
                {"name": "李", "level": 5, "exp": 123}, {"name": "abc", "level": 12, "exp": 0}]}]})");
    const std::string page = fetchLikedForumPage(endpoints, "BDUSS=TOKA", 1);
    const ForumNamesPage names = parseForumNames(page);
    EXPECT_EQ(names.matchCount, 6);
    EXPECT_THAT(names.names, ElementsAre("李", "abc"));
    const ForumLevelsPage levels = parseForumLevels(page);
    EXPECT_THAT(levels.levels, ElementsAre("5", "12"));
    EXPECT_THAT(levels.experiences, ElementsAre("123", "0"));
}

struct FailedPageCase {
    const char* name;
    std::string fault; // for page 2
    friend void PrintTo(const FailedPageCase& testCase, std::ostream* out) { *out << testCase.name; }
};

// Listing is already a GoogleTest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FailedPage : public Listing, public ::testing::WithParamInterface<FailedPageCase> { };

// Page 1 is good and page 2 fails, so the first 20 names are kept. Exactly two requests show that
// the failed page is not retried and page 3 is not tried.
TEST_P(FailedPage, EndsTheListingWithTheEarlierPages)
{
    const Texts forums = numberedForums(45);
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 20, "forums": )"
          + forumListJson(forums) + R"(}], "faults": [)" + GetParam().fault + "]}");
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_EQ(listing.forums, Texts(forums.begin(), forums.begin() + 20));
    EXPECT_FALSE(listing.complete) << "the account's list is known to be incomplete";
    EXPECT_EQ(pageTargets().size(), 2u);
}

// Faults match by the start of the target, so this would also fit pages 20 to 29; the listing ends
// before reaching them.
const std::string page2 = "/f/like/mylike?&pn=2";

// An empty or garbled reply must count as a failure and not as the page without forums that
// normally ends a complete list. The cases with a code or a length are written out because
// actionFault() takes only a path and an action.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedPage,
    ::testing::Values(FailedPageCase{"Dropped", actionFault(page2, "drop")},
                      FailedPageCase{"Garbage", actionFault(page2, "garbage")},
                      FailedPageCase{"Empty", actionFault(page2, "empty")},
                      FailedPageCase{"NotFound",
                                     R"({"path": ")" + page2 + R"(", "action": "status", "code": 404})"},
                      // The transfer ends before the page's Content-Length: half a page is no page.
                      FailedPageCase{"CutShort", actionFault(page2, "cut")},
                      FailedPageCase{"BrokenChunks", actionFault(page2, "cut_chunked")},
                      // A whole page padded far past what a page of forums can be.
                      FailedPageCase{"Huge", actionFault(page2, "huge")},
                      FailedPageCase{"HugeWithoutLength",
                                     R"({"path": ")" + page2 + R"(", "action": "huge", "length": 0})"}),
    ForumCaseName{});

// The page a cache or proxy sends whatever number is asked: page 1 again and
// again. The listing stops at the first page that adds nothing and says the
// list may be incomplete, instead of listing the same forums 2000 times.
TEST_F(Listing, APageThatIgnoresItsNumberEndsTheListingIncomplete)
{
    const Texts forums = numberedForums(45);
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 20, "forums": )"
          + forumListJson(forums) + R"(}], "faults": [)" + actionFault(likedPath, "first_page") + "]}");
    // Page 2 has matches but repeats the 20 names of page 1. That sets it apart from a page
    // without matches, which would have ended the list as complete.
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_EQ(listing.forums, Texts(forums.begin(), forums.begin() + 20));
    EXPECT_FALSE(listing.complete);
    EXPECT_THAT(pageTargets(), ElementsAre("/f/like/mylike?&pn=1", "/f/like/mylike?&pn=2"));
}

TEST_F(Listing, EveryPageShowingTheSameForumListsItOnce)
{
    start(R"({"faults": [)" + bodyFault(likedPath, R"(<a href="/f?kw=%C0%EE">x</a>)") + "]}");
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_THAT(listing.forums, ElementsAre("李"));
    EXPECT_FALSE(listing.complete);
    EXPECT_EQ(pageTargets().size(), 2u);
}

// A page that repeats some forums and adds others goes on; each forum is
// listed once.
TEST_F(Listing, APageWithSomeNewForumsGoesOnAndListsEachForumOnce)
{
    const std::string first = R"(<a href="/f?kw=A">A</a><a href="/f?kw=B">B</a>)";
    const std::string second = R"(<a href="/f?kw=B">B</a><a href="/f?kw=C">C</a>)";
    // The order of the faults matters: the last one's shorter path also fits pages 1 and 2, so
    // their own faults have to come before it. It makes page 3 the page without matches that
    // completes the list.
    start(R"({"faults": [)" + bodyFault(likedPath + "?&pn=1", first) + ","
          + bodyFault(likedPath + "?&pn=2", second) + "," + bodyFault(likedPath, "<html></html>") + "]}");
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    EXPECT_THAT(listing.forums, ElementsAre("A", "B", "C"));
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(pageTargets().size(), 3u);
}

// One forum a page and 2001 forums mean page 2001 would still add a name, so only the page limit
// can stop the listing here, not an empty or repeated page.
TEST_F(Listing, StopsAfterPage2000AsIncomplete)
{
    // One new forum on every page, and more than 2000 of them.
    start(R"({"accounts": [{"user": "alice", "bduss": "TOKA", "per_page": 1, "forums": )"
          + forumListJson(numberedForums(2001)) + "}]}");
    // The time is printed for information only and nothing is asserted about it, so a slow machine
    // does not fail the test.
    const auto begin = std::chrono::steady_clock::now();
    const LikedForumListing listing = listLikedForums(endpoints, "BDUSS=TOKA");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("2000 pages listed in %.1f s\n", seconds);

    EXPECT_EQ(listing.forums.size(), 2000u);
    EXPECT_FALSE(listing.complete);
    const Texts targets = pageTargets();
    // Must be fatal: front() and back() below are undefined on an empty list.
    ASSERT_EQ(targets.size(), 2000u);
    EXPECT_EQ(targets.front(), "/f/like/mylike?&pn=1");
    EXPECT_EQ(targets.back(), "/f/like/mylike?&pn=2000");
}

} // namespace
} // namespace dovrane::test
