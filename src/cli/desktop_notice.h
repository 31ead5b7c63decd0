#pragma once

#include <string>

namespace dovrane::cli {

// Shows one desktop notification through the session bus's
// org.freedesktop.Notifications service (texts UTF-8). Does nothing, and
// gives false, when there is no session bus or no one answers in time.
bool sendDesktopNotice(const std::string& title, const std::string& body);

} // namespace dovrane::cli
