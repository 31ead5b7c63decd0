#pragma once

#include "program/account_entry.h"
#include "program/service_config.h"
#include "program/session_status.h"

#include <string>

namespace dovrane {

// "valid", "expired", "unreachable" or "locked".
const char* sessionStatusName(SessionStatus status);

// Fetches the session-check page with the account's BDUSS and looks for its
// user name; a locked account is not checked (no request goes out).
SessionStatus checkSession(const ServiceEndpoints& endpoints, const AccountEntry& account);

// Whether the text can be a BDUSS token: cookie-value characters only (no
// blanks, quotes, commas, semicolons or backslashes), so that it can neither
// break the Cookie header nor the request body it goes into.
bool isPlausibleToken(const std::string& token);

} // namespace dovrane
