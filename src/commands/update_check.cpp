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

UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints, std::string* version)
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
    const std::size_t marker = page.find("NewVer:");
    if (marker == std::string::npos)
        return UpdateStatus::unknown;
    if (version) {
        const std::size_t start = marker + 7;
        const std::size_t end = page.find(" END;", start);
        // A name longer than a version's is no version name.
        if (end != std::string::npos && end - start <= 32)
            *version = page.substr(start, end - start);
    }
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
