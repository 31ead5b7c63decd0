#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dovrane {

// Why an account was not signed, or not wholly.
enum class NotifyShortfall {
    none,
    expired, // its session has expired
    locked, // its stored secrets could not be opened
    notListed, // the forums it follows could not be listed
    noNetwork, // the service could not be reached for it
};

struct FailedForum {
    std::string forumName; // GBK
    std::string code; // the service's last code; empty when no reply came
};

struct NotifyAccountReport {
    std::string userName; // GBK
    int signedNow = 0;
    int alreadySigned = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<FailedForum> failedForums;
    NotifyShortfall shortfall = NotifyShortfall::none;
};

// What the notification channels hear of one finished run.
struct NotifyRunReport {
    std::vector<NotifyAccountReport> accounts; // in account order
    bool noNetwork = false; // nothing reached the service at all
};

// Whether the run left anything undone besides dead sessions (which have a
// notice of their own).
bool runIncomplete(const NotifyRunReport& report);

} // namespace dovrane
