#pragma once

#include "forum/session_check.h"
#include "program/account_entry.h"
#include "program/service_config.h"

#include <string>
#include <vector>

namespace dovrane::cli {

// Checks every account's session, several at once, and gives the statuses
// in account order; a locked account is not asked about. Returns when all
// are known (each request is bounded by its time limit).
std::vector<SessionStatus> checkSessions(const ServiceEndpoints& endpoints,
                                         const std::vector<AccountEntry>& accounts);

// "有效", "已失效", "无法连接" or "已锁定" (UTF-8).
std::string sessionStatusText(SessionStatus status);

// What the window says of an account whose session has expired or whose
// stored secrets are locked, and why (UTF-8); empty for the other statuses.
std::string loginProblemText(const std::string& userName, SessionStatus status,
                             LockReason reason = LockReason::none);

} // namespace dovrane::cli
