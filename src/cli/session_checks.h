#pragma once

#include "forum/session_check.h"
#include "state/account_entry.h"
#include "state/service_config.h"

#include <string>
#include <vector>

namespace dovrane::cli {

// Checks every account's session, several at once, and gives the statuses
// in account order. Returns when all are known (each request is bounded by
// its time limit).
std::vector<SessionStatus> checkSessions(const ServiceEndpoints& endpoints,
                                         const std::vector<AccountEntry>& accounts);

// "有效", "已失效" or "无法连接" (UTF-8).
std::string sessionStatusText(SessionStatus status);

} // namespace dovrane::cli
