#pragma once

#include "commands/command_queue.h"
#include "program/program_events.h"
#include "program/service_config.h"

#include <memory>
#include <string>

namespace dovrane {

enum class UpdateStatus {
    upToDate, // the page carries this version's marker
    newVersion, // the page names another version
    unknown, // no page, an error page or a page without any version marker
};

// Fetches the update page and reads it. `newVersion` (when given) receives
// the version a page of another version names (see offeredVersion).
UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints, std::string* newVersion = nullptr);

// The version in the page's first "NewVer:" marker, up to its " END;": only
// letters, digits and ".-_+", at most 32 of them; empty when the marker
// holds anything else, so a page's text never reaches a window as it is.
std::string offeredVersion(const std::string& page);

// The update check's body: tells a newer version with its page. Says
// nothing otherwise, so a machine without network keeps running.
void updateCheck(const ServiceEndpoints& endpoints, ProgramEvents& events);

// Queues updateCheck as a listing of the command queue.
void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<ProgramEvents>& events);

} // namespace dovrane
