#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "program/version.h"

#include <algorithm>
#include <string_view>


namespace dovrane {

namespace {

// Only a successful reply says anything about versions: an error page of a
// proxy or a server may carry any text.
bool isSuccessStatus(const std::string& headers)
{
    const std::size_t space = headers.find(' ');
    return headers.starts_with("HTTP/") && space != std::string::npos && headers.compare(space + 1, 1, "2") == 0;
}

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
    std::string headers;
    FetchOptions options;
    options.responseHeaders = &headers;
    const std::string page = fetchPage(url, options);
    if (page.empty() || page == fetchTimeoutMessage || !isSuccessStatus(headers))
        return UpdateStatus::unknown;
    if (page.find(currentVersionMarker) != std::string::npos)
        return UpdateStatus::upToDate;
    if (page.find("NewVer:") == std::string::npos)
        return UpdateStatus::unknown;
    if (newVersion)
        *newVersion = offeredVersion(page);
    return UpdateStatus::newVersion;
}

void updateCheck(const ServiceEndpoints& endpoints, MainWindowPort& window)
{
    std::string newVersion;
    if (checkForUpdate(endpoints, &newVersion) != UpdateStatus::newVersion)
        return;
    window.announceNewVersion(newVersion, endpoints.updatePageUrl);
}

void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<MainWindowPort>& window)
{
    commands.submitListing("update-check", [endpoints, window] { updateCheck(endpoints, *window); });
}

} // namespace dovrane
