#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "program/version.h"

#include <cstddef>

namespace dovrane {

namespace {

// The update page is a line of text; a web page around it is some kilobytes.
constexpr std::size_t updatePageCap = 1u << 20;

} // namespace

UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints, std::string* version)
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
