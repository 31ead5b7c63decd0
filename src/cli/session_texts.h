#pragma once

#include "program/account_entry.h"
#include "program/session_status.h"

#include <string>

namespace dovrane::cli {

// "有效", "已失效", "无法连接" or "已锁定" (UTF-8).
std::string sessionStatusText(SessionStatus status);

// What the window says of an account whose session has expired or whose
// stored secrets are locked (UTF-8); empty for the other statuses.
std::string loginProblemText(const std::string& userName, SessionStatus status,
                             LockReason reason = LockReason::none);

} // namespace dovrane::cli
