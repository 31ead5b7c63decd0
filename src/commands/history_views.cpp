#include "commands/history_views.h"

#include "commands/settings_commands.h"
#include "sign/sign_run.h"
#include "text/clock.h"

#include <algorithm>

namespace dovrane {

HistoryReport readHistoryReport(const std::filesystem::path& dataDir, std::int64_t today, int days,
                                const std::optional<std::string>& userName, int failingLimit)
{
    HistoryReport report;
    report.lastDay = today;
    report.firstDay = today - days + 1;
    SignHistory::Opened opened = SignHistory::open(dataDir, SignHistory::Access::read);
    report.missing = opened.missing;
    report.problem = opened.problem;
    if (!opened.history)
        return report;
    SignHistory& history = *opened.history;
    if (userName) {
        std::vector<std::string> names;
        if ((report.problem = history.userNames(names)))
            return report;
        if (std::find(names.begin(), names.end(), *userName) == names.end()) {
            report.unknownUser = true;
            return report;
        }
    }
    if ((report.problem = history.dayTallies(report.firstDay, report.lastDay, userName, report.tallies)))
        return report;
    report.problem = history.failingForums(report.firstDay, report.lastDay, userName, failingLimit, report.failing);
    return report;
}

SignLogView readSignLogView(const AppContext& context)
{
    SignLogView view;
    const std::int64_t today = serviceDayOf(context.clock.now());
    for (std::int64_t day = today - signChartDays + 1; day <= today; ++day)
        view.chart.push_back({day, 0, 0, 0});
    view.logText = signLogText(context);

    SignHistory::Opened opened = SignHistory::open(context.dataDir, SignHistory::Access::read);
    if (opened.problem)
        view.problem = describeHistoryProblem(opened.problem);
    if (!opened.history)
        return view;
    SignHistory& history = *opened.history;

    std::vector<DayTally> tallies;
    if (const HistoryProblem problem = history.dayTallies(today - signChartDays + 1, today, std::nullopt, tallies)) {
        view.problem = describeHistoryProblem(problem);
        return view;
    }
    for (const DayTally& tally : tallies) {
        ChartDay& day = view.chart[static_cast<std::size_t>(tally.day - (today - signChartDays + 1))];
        day.signedIn += tally.signedIn;
        day.failed += tally.failed;
        day.skipped += tally.skipped;
    }

    std::int64_t cleared = 0;
    std::vector<FinishedRun> runs;
    HistoryProblem problem = history.logClearedAt(cleared);
    if (!problem)
        problem = history.finishedRuns(cleared, runs);
    if (problem) {
        view.problem = describeHistoryProblem(problem);
        return view;
    }
    view.fromHistory = true;
    view.logText = signLogHeader;
    for (const FinishedRun& run : runs) {
        const std::string outcome = run.outcome.empty() ? std::string(completeRunLogOutcome) : run.outcome;
        for (const std::string& piece : signLogEntry(fromUnixMillis(run.endedMillis), outcome))
            view.logText += piece;
    }
    return view;
}

void markSignLogCleared(const AppContext& context, std::int64_t clearedMillis)
{
    SignHistory::Opened opened = SignHistory::open(context.dataDir, SignHistory::Access::read);
    if (opened.history)
        (void)opened.history->setLogClearedAt(clearedMillis);
}

ForumHistoryView readForumHistory(const std::filesystem::path& dataDir, const std::string& userName,
                                  std::int64_t today)
{
    ForumHistoryView view;
    SignHistory::Opened opened = SignHistory::open(dataDir, SignHistory::Access::read);
    if (opened.problem)
        view.problem = describeHistoryProblem(opened.problem);
    if (!opened.history)
        return view;
    std::map<std::string, ForumStreak> streaks;
    if (const HistoryProblem problem = opened.history->forumStreaks(userName, streaks)) {
        view.problem = describeHistoryProblem(problem);
        return view;
    }
    for (const auto& [forum, streak] : streaks) {
        // Signed today or yesterday: the run of days can still go on.
        const bool current = streak.lastSignedDay >= today - 1;
        view.forums[forum] = {formatServiceDay(streak.lastSignedDay), current ? streak.days : 0};
    }
    return view;
}

} // namespace dovrane
