#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "program/version.h"

#include <cstddef>

namespace dovrane {

namespace {

// The update page is a line of text; a web page around it is some kilobytes.
constexpr std::size_t updatePageCap = 1u << 20;

} // namespace

UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints)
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
