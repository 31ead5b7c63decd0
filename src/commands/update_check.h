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

// Fetches the update page and reads it; `version` (when given) receives the
// version a newer page names ("NewVer:" up to " END;"), GBK.
UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints, std::string* version = nullptr);

// The update check's body: tells a newer version with its page. Says
// nothing otherwise, so a machine without network keeps running.
void updateCheck(const ServiceEndpoints& endpoints, ProgramEvents& events);

// Queues updateCheck as a listing of the command queue.
void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<ProgramEvents>& events);

} // namespace dovrane
