#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"

#include <functional>

namespace dovrane {

// Brings the state in line with the files: makes the default local forum
// list, reloads the accounts (checking their sessions), on its first run
// loads the settings and queues the update check, tells the accounts and
// starts the automatic sign run when the settings ask for it. A command: it
// runs on the command queue when the window opens, and at the end of a
// stored login and of an account deletion.
void runStartupSequence(const AppContextPtr& context, ProgramWork& work);

// Queues runStartupSequence; `finished` (if any) runs on the queue after it.
void submitStartupSequence(const AppContextPtr& context, ProgramWork& work, std::function<void()> finished = {});

} // namespace dovrane
