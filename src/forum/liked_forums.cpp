#include "forum/liked_forums.h"

#include "forum/service_url.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/regex_matcher.h"

#include <algorithm>

namespace dovrane {
namespace {

constexpr char namePattern[] = "f?kw=(.*?)\"";
constexpr char levelPattern[] = "like_badge_lv\">(.*?)<";
constexpr char experiencePattern[] = "lv_nav_intro\">(\\d*)</a></td><td>";
// A name link ending in this marker is one of the two level links of a forum.
constexpr char levelLinkMarker[] = "&lv_t=lv_nav_intro";

std::vector<std::string> allFirstGroups(const char* pattern, const std::string& page)
{
    std::vector<std::string> groups;
    RegexMatcher matcher;
    if (!matcher.execute(pattern, page))
        return groups;
    const int count = matcher.matchCount();
    groups.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        groups.push_back(matcher.subMatch(i, 1));
    return groups;
}

} // namespace

std::string fetchLikedForumPage(const ServiceEndpoints& endpoints, const std::string& bduss, int pageNumber)
{
    std::string url = serviceUrl(endpoints.forumWebHost, "/f/like/mylike?&pn=" + std::to_string(pageNumber));
    FetchOptions options;
    options.cookies = bduss;
    return replyText(fetchPage(url, options));
}

ForumNamesPage parseForumNames(const std::string& page)
{
    ForumNamesPage result;
    const std::vector<std::string> escaped = allFirstGroups(namePattern, page);
    result.matchCount = static_cast<int>(escaped.size());
    for (std::string group : escaped) {
        // The pages write a space in a link as "+" (and a real "+" as "%2B").
        std::replace(group.begin(), group.end(), '+', ' ');
        std::string name = urlDecodeGbk(group);
        if (name.find(levelLinkMarker) == std::string::npos)
            result.names.push_back(std::move(name));
    }
    return result;
}

ForumLevelsPage parseForumLevels(const std::string& page)
{
    ForumLevelsPage result;
    result.levels = allFirstGroups(levelPattern, page);
    result.experiences = allFirstGroups(experiencePattern, page);
    return result;
}

int countNameMatches(const std::string& page)
{
    RegexMatcher matcher;
    if (!matcher.execute(namePattern, page))
        return 0;
    return matcher.matchCount();
}

void forEachLikedForumPage(
    const ServiceEndpoints& endpoints, const std::string& bduss,
    const std::function<bool(const std::string& page, const ForumNamesPage& names)>& visit)
{
    for (int pageNumber = 1; pageNumber <= likedForumPageLimit; ++pageNumber) {
        const std::string page = fetchLikedForumPage(endpoints, bduss, pageNumber);
        const ForumNamesPage names = parseForumNames(page);
        if (!visit(page, names) || names.matchCount == 0)
            return;
    }
}

std::vector<std::string> listLikedForums(const ServiceEndpoints& endpoints, const std::string& bduss)
{
    std::vector<std::string> forums;
    (void)listLikedForumsChecked(endpoints, bduss, forums);
    return forums;
}

bool listLikedForumsChecked(const ServiceEndpoints& endpoints, const std::string& bduss,
                            std::vector<std::string>& forums)
{
    bool cameThrough = true;
    forEachLikedForumPage(endpoints, bduss, [&](const std::string& page, const ForumNamesPage& names) {
        // Every page the service sends is a whole HTML page, even one past
        // the last forum; nothing at all, or the time-out text, is no page.
        if (page.empty() || page == fetchTimeoutMessage) {
            cameThrough = false;
            return false;
        }
        forums.insert(forums.end(), names.names.begin(), names.names.end());
        return true;
    });
    return cameThrough;
}

} // namespace dovrane
