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

// One liked-forum page (GBK), fetched with the account's BDUSS as cookie text.
std::string fetchLikedForumPage(const ServiceEndpoints& endpoints, const std::string& bduss, int pageNumber);

// Names are the links' kw= values with "+" read as a space and "%XX" as that byte.
ForumNamesPage parseForumNames(const std::string& page);
ForumLevelsPage parseForumLevels(const std::string& page);
// The raw number of name-pattern matches, without decoding them.
int countNameMatches(const std::string& page);

// Fetches pages 1, 2, ... until a page without any name match (or the page
// limit) and hands each page with its parsed names to visit; visit returning
// false stops the paging early.
void forEachLikedForumPage(
    const ServiceEndpoints& endpoints, const std::string& bduss,
    const std::function<bool(const std::string& page, const ForumNamesPage& names)>& visit);

// Every forum the account follows, page after page.
std::vector<std::string> listLikedForums(const ServiceEndpoints& endpoints, const std::string& bduss);

// The same, and whether the listing came through: false when a page brought
// no reply (no network, a refused connection, its time ran out), so that
// `forums` holds only what came before it and may be empty for an account
// that follows many.
bool listLikedForumsChecked(const ServiceEndpoints& endpoints, const std::string& bduss,
                            std::vector<std::string>& forums);

} // namespace dovrane
