#pragma once

#include "program/service_config.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dovrane {

// One row of the my-forums list.
struct ForumRow {
    std::string name;
    std::string experience; // empty when the page has fewer figures than names
    std::string level;
};

// Pages through the account's liked forums and hands over each page's rows
// as it arrives; onPage returning false stops the listing (a newer refresh
// took the list over). Runs on the caller's thread.
void listForumRows(const ServiceEndpoints& endpoints, const std::string& bduss,
                   const std::function<bool(std::vector<ForumRow> pageRows)>& onPage);

// Adds the ticked forums to the do-not-sign list; true when they were saved.
bool saveTickedAsDoNotSign(const std::filesystem::path& dataDir, const std::vector<std::string>& tickedNames);

} // namespace dovrane
