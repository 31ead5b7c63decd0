#include "cli/session_texts.h"

#include "present/run_texts.h"
#include "cli/terminal_text.h"


namespace dovrane::cli {

std::string sessionStatusText(SessionStatus status)
{
    switch (status) {
    case SessionStatus::valid:
        return "有效";
    case SessionStatus::expired:
        return "已失效";
    case SessionStatus::locked:
        return "已锁定";
    case SessionStatus::unreachable:
        break;
    }
    return "无法连接";
}

std::string loginProblemText(const std::string& userName, SessionStatus status, LockReason reason)
{
    switch (status) {
    case SessionStatus::expired:
        return toTerminal(expiredSessionText(userName));
    case SessionStatus::locked:
        return toTerminal(lockedAccountText(userName, reason));
    case SessionStatus::valid:
    case SessionStatus::unreachable:
        break;
    }
    return {};
}

} // namespace dovrane::cli
