#pragma once

#include "program/service_config.h"

#include <functional>
#include <string>
#include <vector>

namespace dovrane {

// At most this many liked-forum pages are read per account and listing.
inline constexpr int likedForumPageLimit = 2000;

// The names found on one liked-forum page: matchCount counts every match of
// the name pattern (the level links included), names only the forum names.
struct ForumNamesPage {
    int matchCount = 0;
    std::vector<std::string> names;
};

// The level and experience figures of one page, in page order.
struct ForumLevelsPage {
    std::vector<std::string> levels;
    std::vector<std::string> experiences;
};

// One liked-forum page (GBK), fetched with the account's BDUSS as cookie
// text; empty when no whole page with status 200 came back.
std::string fetchLikedForumPage(const ServiceEndpoints& endpoints, const std::string& bduss, int pageNumber);

// Names are the links' kw= values with "+" read as a space and "%XX" as that byte.
ForumNamesPage parseForumNames(const std::string& page);
ForumLevelsPage parseForumLevels(const std::string& page);
// The raw number of name-pattern matches, without decoding them.
int countNameMatches(const std::string& page);

// Fetches pages 1, 2, ... and hands each page with its parsed names to
// visit, up to the page without any name match that ends the list; visit
// returning false stops the paging early. True when the paging reached that
// end. It stops short, false, at a page that brought no reply, at a page
// that adds no forum not already listed (a cache or proxy that drops the
// page number sends page 1 again and again: such a page is not visited), or
// after the page limit.
bool forEachLikedForumPage(
    const ServiceEndpoints& endpoints, const std::string& bduss,
    const std::function<bool(const std::string& page, const ForumNamesPage& names)>& visit);

// The forums an account follows, each once, in page order; complete is false
// when the listing stopped short (see forEachLikedForumPage), so that forums
// may lack some the account follows, or all of them.
struct LikedForumListing {
    std::vector<std::string> forums;
    bool complete = false;
};

LikedForumListing listLikedForums(const ServiceEndpoints& endpoints, const std::string& bduss);

} // namespace dovrane
