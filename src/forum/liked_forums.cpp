#include "forum/liked_forums.h"

#include "forum/reply_limits.h"
#include "forum/service_url.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/regex_matcher.h"

#include <algorithm>
#include <unordered_set>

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
    options.maxBodyBytes = likedPageCap;
    FetchResult reply = fetchPage(url, options);
    if (!reply.ok())
        return {};
    return replyText(std::move(reply.body));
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

bool forEachLikedForumPage(
    const ServiceEndpoints& endpoints, const std::string& bduss,
    const std::function<bool(const std::string& page, const ForumNamesPage& names)>& visit)
{
    std::unordered_set<std::string> listed;
    for (int pageNumber = 1; pageNumber <= likedForumPageLimit; ++pageNumber) {
        const std::string page = fetchLikedForumPage(endpoints, bduss, pageNumber);
        // Every page the service sends is a whole HTML page, even one past
        // the last forum: nothing at all is no page.
        if (page.empty())
            return false;
        const ForumNamesPage names = parseForumNames(page);
        if (names.matchCount == 0) {
            (void)visit(page, names);
            return true;
        }
        bool addsForums = false;
        for (const std::string& name : names.names)
            addsForums = listed.insert(name).second || addsForums;
        if (!addsForums || !visit(page, names))
            return false;
    }
    return false;
}

LikedForumListing listLikedForums(const ServiceEndpoints& endpoints, const std::string& bduss)
{
    LikedForumListing listing;
    std::unordered_set<std::string> listed;
    listing.complete = forEachLikedForumPage(endpoints, bduss, [&](const std::string&, const ForumNamesPage& names) {
        for (const std::string& name : names.names) {
            if (listed.insert(name).second)
                listing.forums.push_back(name);
        }
        return true;
    });
    return listing;
}

} // namespace dovrane
