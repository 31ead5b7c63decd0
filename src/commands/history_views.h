#pragma once

#include "program/app_context.h"
#include "store/sign_history.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrane {

// What the sign history says about a span of service days, for
// `dovrane history`. Reads only; runs on the caller's thread.
struct HistoryReport {
    bool missing = false; // no history yet
    HistoryProblem problem;
    std::int64_t firstDay = 0;
    std::int64_t lastDay = 0;
    std::vector<DayTally> tallies; // by day, then account; days without rows left out
    std::vector<FailingForum> failing; // most failed days first
    // The forums set aside now (not signed, tried again every few days).
    std::vector<SetAsideForum> setAside;
    bool unknownUser = false; // the history holds no row of the account asked for
};

// The `days` service days up to and including `today`; of one account when
// userName is given.
HistoryReport readHistoryReport(const std::filesystem::path& dataDir, std::int64_t today, int days,
                                const std::optional<std::string>& userName, int failingLimit);

// The settings window's sign log and chart.
inline constexpr int signChartDays = 30;

struct ChartDay {
    std::int64_t day = 0;
    int signedIn = 0;
    int failed = 0;
    int skipped = 0;
};

struct SignLogView {
    // True when the log comes from the history; otherwise it is this
    // process's own log, as the window has always shown it.
    bool fromHistory = false;
    // Why the history cannot be shown (GBK); empty when it can or there is none yet.
    std::string problem;
    std::string logText; // the header, then one entry per finished run
    // The last signChartDays service days, oldest first, every account summed.
    std::vector<ChartDay> chart;
};

// Reads the history on the caller's thread (a listing of the command
// queue), the in-memory log when there is no history to read.
SignLogView readSignLogView(const AppContext& context);

// Keeps the log's earlier runs out of view from now on; the history keeps
// their rows. A command of the queue.
void markSignLogCleared(const AppContext& context, std::int64_t clearedMillis);

// What the my-forums list shows of one account's forums: the service day
// each was last signed and the days signed in a row up to then (a run of
// days that ended before yesterday counts no more).
struct ForumHistoryEntry {
    std::string lastSigned; // 2016-03-07
    int daysInRow = 0;
};

struct ForumHistoryView {
    std::string problem; // GBK; empty when the history could be read (or there is none yet)
    std::map<std::string, ForumHistoryEntry> forums; // by forum name (GBK)
    std::map<std::string, SetAsideForum> setAside; // the account's forums set aside, by name
};

// The forums set aside, of one account when userName is given (a listing:
// reads only).
HistoryProblem readSetAsideForums(const std::filesystem::path& dataDir, const std::optional<std::string>& userName,
                                  std::vector<SetAsideForum>& forums);

// Brings the account's forums back from being set aside, so that the next
// run signs them; `broughtBack` counts those that were set aside. A command.
HistoryProblem bringForumsBack(const std::filesystem::path& dataDir, const std::string& userName,
                               const std::vector<std::string>& forumNames, int& broughtBack);

ForumHistoryView readForumHistory(const std::filesystem::path& dataDir, const std::string& userName,
                                  std::int64_t today);

} // namespace dovrane
