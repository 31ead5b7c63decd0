#include "commands/my_forums.h"

#include "forum/liked_forums.h"
#include "store/do_not_sign_list.h"

namespace dovrane {

namespace {

std::string figureAt(const std::vector<std::string>& figures, std::size_t index)
{
    return index < figures.size() ? figures[index] : std::string();
}

} // namespace

void listForumRows(const ServiceEndpoints& endpoints, const std::string& bduss,
                   const std::function<bool(std::vector<ForumRow> pageRows)>& onPage)
{
    forEachLikedForumPage(endpoints, bduss, [&](const std::string& page, const ForumNamesPage& names) {
        if (names.names.empty())
            return true; // the page that ends the listing
        // The k-th name of a page goes with the k-th level and experience of the same page.
        const ForumLevelsPage levels = parseForumLevels(page);
        std::vector<ForumRow> rows;
        rows.reserve(names.names.size());
        for (std::size_t k = 0; k < names.names.size(); ++k)
            rows.push_back({names.names[k], figureAt(levels.experiences, k), figureAt(levels.levels, k)});
        return onPage(std::move(rows));
    });
}

bool saveTickedAsDoNotSign(const std::filesystem::path& dataDir, const std::vector<std::string>& tickedNames)
{
    return appendDoNotSignList(dataDir, tickedNames);
}

} // namespace dovrane
