#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "program/version.h"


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

UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints)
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
    return page.find("NewVer:") != std::string::npos ? UpdateStatus::newVersion : UpdateStatus::unknown;
}

void updateCheck(const ServiceEndpoints& endpoints, MainWindowPort& window)
{
    if (checkForUpdate(endpoints) != UpdateStatus::newVersion)
        return;
    window.beep();
    window.announceNewVersion("有新版本！", endpoints.updatePageUrl);
}

void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<MainWindowPort>& window)
{
    commands.submitListing("update-check", [endpoints, window] { updateCheck(endpoints, *window); });
}

} // namespace dovrane
