#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "program/version.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace dovrane {

namespace {

// The update page is a line of text; a web page around it is some kilobytes.
constexpr std::size_t updatePageCap = 1u << 20;

} // namespace

std::string offeredVersion(const std::string& page)
{
    constexpr std::string_view marker = "NewVer:";
    const std::size_t start = page.find(marker);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + marker.size();
    const std::size_t end = page.find(" END;", from);
    if (end == std::string::npos || end - from > 32)
        return {};
    const std::string version = page.substr(from, end - from);
    const bool plain = std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'
            || c == '_' || c == '+';
    });
    return plain ? version : std::string();
}

UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints, std::string* newVersion)
{
    std::string url = endpoints.updateCheckUrl;
    FetchOptions options;
    options.maxBodyBytes = updatePageCap;
    const FetchResult reply = fetchPage(url, options);
    // Only a successful reply says anything about versions: an error page of a
    // proxy or a server may carry any text.
    if (!reply.done() || reply.httpStatus < 200 || reply.httpStatus > 299)
        return UpdateStatus::unknown;
    const std::string& page = reply.body;
    if (page.find(currentVersionMarker) != std::string::npos)
        return UpdateStatus::upToDate;
    if (page.find("NewVer:") == std::string::npos)
        return UpdateStatus::unknown;
    if (newVersion)
        *newVersion = offeredVersion(page);
    return UpdateStatus::newVersion;
}

void updateCheck(const ServiceEndpoints& endpoints, ProgramEvents& events)
{
    std::string version;
    if (checkForUpdate(endpoints, &version) != UpdateStatus::newVersion)
        return;
    events.newVersion({version, endpoints.updatePageUrl});
}

void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<ProgramEvents>& events)
{
    commands.submitListing("update-check", [endpoints, events] { updateCheck(endpoints, *events); });
}

} // namespace dovrane
