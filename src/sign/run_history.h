#pragma once

#include "program/account_entry.h"
#include "program/app_context.h"

#include <memory>
#include <chrono>
#include <optional>
#include <vector>

namespace dovrane {

class SignHistory;
struct HistoryProblem;

// Who started a run, as the sign history keeps it.
enum class RunOrigin { window, commandLine };

// How a one-click run is made.
struct OneClickOptions {
    RunOrigin origin = RunOrigin::window;
    // Sign only the forums that the history does not show as signed on the
    // service's current day, account by account (`dovrane sign --remaining`).
    bool remainingOnly = false;
    // The accounts' sessions as the caller has just checked them; without
    // them the run takes what the last check of the program found.
    std::optional<std::vector<SessionReport>> sessions;
    // The run's time limit instead of the settings' (`dovrane sign --time-limit`).
    std::optional<std::chrono::milliseconds> timeLimit;
};

// The sign history's part in one run, from the one-click command. It opens
// the history while the run is prepared; a history that cannot be used is
// told once as an event and the run goes on without it.
class RunHistory final {
public:
    RunHistory(AppContext& context, const OneClickOptions& options);
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    // With remainingOnly: drops the tasks whose forum the history shows as
    // signed today for the task's account. Otherwise leaves them.
    // Returns how many were dropped.
    int keepRemaining(std::vector<SignTask>& tasks);

    // Records the run's start and, from now on, writes its outcomes: they
    // reach the history through context.signOutcomes, after the sink that
    // was set there (the command line's own), on a writer thread of the
    // run's own. Call it last, just before the run starts.
    void attach(int taskTotal);

private:
    void tell(const HistoryProblem& problem, HistoryConsequence consequence) const;
    // A damaged history is moved aside and a new one opened in its place;
    // true when that worked (the problem then says so).
    bool startAnew(HistoryProblem& problem);

    AppContext& context_;
    const OneClickOptions options_;
    std::unique_ptr<SignHistory> history_;
};

// Returns when the outcomes reported so far are in the history (tests, and
// whoever reads the history back right after a run).
void flushRunHistory(AppContext& context);

// Records in the history what the run's log entry says it did (GBK).
void recordRunOutcome(AppContext& context, const std::string& outcome);

} // namespace dovrane
