#pragma once

#include "program/program_events.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace dovrane::cli {

// What a command-line run shows: the core's events as lines on standard
// error (and a progress bar there when it is a terminal, a line at every
// tenth of the run otherwise), the run's summary on standard output unless
// a machine-readable result replaces it. Nothing waits for a user.
class ConsolePresenter final : public ProgramEvents {
public:
    ConsolePresenter(bool terminal, bool printSummary);

    void runRefused(RunRefusal refusal) override;
    void listingStarted() override;
    void listingEnded() override;
    void runStarted(const RunStart& start) override;
    void taskEnded(const TaskEnd& task) override;
    void accountPaused(const std::string& userName, std::chrono::milliseconds wait) override;
    void signingFinished() override;
    void retryStarted() override;
    void runEnded(const RunOutcome& outcome) override;
    // Kept for the machine-readable result; nothing is printed.
    void runInterrupted(const RunOutcome& outcome) override;
    void historyTrouble(const HistoryProblem& problem, HistoryConsequence consequence) override;

    // The outcome of the run that ended (or was interrupted), once it has.
    std::optional<RunOutcome> outcome() const;

    void keyNotice(const std::string& text) override;

    // A message of the command line itself (UTF-8), to standard error,
    // without tearing the progress bar.
    void tell(const std::string& utf8);

    // After a stop signal: the bar line is ended and nothing more is printed.
    void silence();

private:
    void tellGbk(const std::string& gbk);
    void drawProgress(bool force);
    void clearBarLine();

    mutable std::mutex mutex_;
    const bool terminal_;
    const bool printSummary_;
    bool silenced_ = false;
    bool barShown_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int lastPlainStep_ = -1;
    std::string counts_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::optional<RunOutcome> outcome_;
};

} // namespace dovrane::cli
