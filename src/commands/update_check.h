#pragma once

#include "commands/command_queue.h"
#include "program/main_window_port.h"
#include "program/service_config.h"

#include <memory>

namespace dovrane {

enum class UpdateStatus {
    upToDate, // the page carries this version's marker
    newVersion, // the page names another version
    unknown, // no page, an error page or a page without any version marker
};

// Fetches the update page and reads it.
UpdateStatus checkForUpdate(const ServiceEndpoints& endpoints);

// The update thread's body: when a new version exists, beeps, says so, opens
// the download page and closes the main window. Says nothing otherwise, so a
// machine without network keeps running.
void updateCheck(const ServiceEndpoints& endpoints, MainWindowPort& window);

// Queues updateCheck as a listing of the command queue.
void submitUpdateCheck(CommandQueue& commands, const ServiceEndpoints& endpoints,
                       const std::shared_ptr<MainWindowPort>& window);

} // namespace dovrane
