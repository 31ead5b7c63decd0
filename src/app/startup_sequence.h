#pragma once

#include "state/app_context.h"
#include "state/main_window_port.h"

#include <memory>

namespace dovrane {

// Brings the state in line with the files and the main window: makes the
// default local forum list, reloads the accounts (checking their sessions),
// on its first-time runs loads the settings, puts the window into its
// compact shape and starts the update check, refills the account list and
// starts the automatic sign run when the settings ask for it. Runs on the
// user-interface thread when the window opens, after a stored login and
// after an account was deleted.
void runStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window);

} // namespace dovrane
