#pragma once

#include "notify/channel_list.h"
#include "notify/channel_send.h"
#include "notify/notice_plan.h"
#include "notify/run_report.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dovrane {

// One account's line of a daily digest.
struct DigestAccount {
    std::string userName; // GBK
    int signedIn = 0;
    int failed = 0;
    int skipped = 0;
    int daysInARow = 0; // days up to the digest's day on which it signed and nothing failed
};

struct DigestInput {
    std::int64_t day = 0; // the service day
    std::vector<DigestAccount> accounts;
};

// The texts of the notices: the presenters make them (the core makes none).
struct NoticeTexts {
    std::function<Notice(const NotifyRunReport&)> runReport;
    std::function<Notice(const DeadSessionNews&)> deadSession;
    std::function<Notice(const std::string& userName)> aliveAgain;
    std::function<Notice(const DigestInput&)> digest;
};

struct NotifySetup {
    ChannelFile file;
    std::filesystem::path dataDir; // where the sign history is
    SendOptions options;
    std::int64_t nowMillis = 0;
};

struct ChannelOutcome {
    std::string maskedUrl;
    int notices = 0; // how many notices it was sent
    ChannelResult result;
};

struct NotifyOutcome {
    ChannelFileStatus listStatus = ChannelFileStatus::ok;
    HistoryProblem historyProblem; // the told sessions could not be read or kept
    std::vector<ChannelOutcome> channels; // only the channels that had something to send
    std::vector<DeadSessionNews> deadSessionsTold;
    std::vector<std::string> aliveAgainTold;
    bool anyFailed() const;
};

// Sends what a finished run gives each channel: the run's report (a
// failures channel only after an incomplete run, an always channel after
// every run), the daily digest (daily channels), and to every channel the
// sessions found dead (once, again after a week) and those alive again. Keeps
// in the sign history what was told once a channel took it. Call it after
// the run has released the data directory; it takes about one channel bound
// at most.
NotifyOutcome notifyAfterRun(const NotifyRunReport& report, const NotifySetup& setup, const NoticeTexts& texts);

// Sends one notice to the listed channels (all when `which` is empty; 1-based positions).
NotifyOutcome notifyChannels(const Notice& notice, const NotifySetup& setup, const std::vector<std::size_t>& which);

} // namespace dovrane
