#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"
#include "program/main_window_port.h"

#include <memory>

namespace dovrane {

// Brings the state in line with the files and the main window: makes the
// default local forum list, reloads the accounts (checking their sessions),
// on its first-time runs loads the settings, puts the window into its
// compact shape and queues the update check, refills the account list and
// starts the automatic sign run when the settings ask for it. A command: it
// runs on the command queue when the window opens, and at the end of a
// stored login and of an account deletion.
//
// A reload (after a login or a deletion) leaves the window's shape and the
// canvas where they are: the login panel stays in view, or slides home once
// when the login flow says so, instead of snapping home first.
enum class StartupRun { start, reload };
void runStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                        ProgramWork& work, StartupRun run = StartupRun::start);

// Queues runStartupSequence; `finished` (if any) runs on the queue after it.
void submitStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                           ProgramWork& work, std::function<void()> finished = {});

} // namespace dovrane
