#pragma once

#include "notify/run_report.h"
#include "store/sign_history.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrane {

// A dead session is told again after this long while it stays dead.
inline constexpr std::chrono::hours deadSessionRetell{7 * 24};

struct DeadSessionNews {
    std::string userName; // GBK
    DeadSessionCause cause = DeadSessionCause::expired;
    bool again = false; // told before, a week or more ago
};

// What a finished run gives the channels to hear, apart from its own report.
struct NoticePlan {
    std::vector<DeadSessionNews> deadSessions; // to tell now
    std::vector<std::string> aliveAgain; // told dead before, signed in now
    // The service day whose digest is due: the day before today, when its
    // digest has not gone out yet.
    std::optional<std::int64_t> digestDay;
};

NoticePlan planNotices(const NotifyRunReport& report, const std::map<std::string, ToldDeadSession>& told,
                       std::int64_t digestSentDay, std::int64_t nowMillis);

} // namespace dovrane
