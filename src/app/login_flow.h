#pragma once

#include "state/app_context.h"
#include "state/main_window_port.h"

#include <memory>

namespace dovrane {

// The login button: logs the panel's account in, asking for a captcha when
// the service wants one, and on success stores the account when "remember
// password" is ticked. A click while a login is under way does nothing.
void onLoginClicked(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window);

} // namespace dovrane
