#pragma once

#include "state/account_entry.h"
#include "state/service_config.h"

namespace dovrane {

enum class SessionStatus {
    valid, // the page shows the account's user name
    expired, // the page came back without it
    unreachable, // no page: an empty body or the timeout text
};

// "valid", "expired" or "unreachable".
const char* sessionStatusName(SessionStatus status);

// Fetches the session-check page with the account's BDUSS and looks for its user name.
SessionStatus checkSession(const ServiceEndpoints& endpoints, const AccountEntry& account);

} // namespace dovrane
