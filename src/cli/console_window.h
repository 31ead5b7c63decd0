#pragma once

#include "program/window_port.h"

#include <chrono>
#include <mutex>
#include <string>

namespace dovrane::cli {

// The windows of a command-line run: what the core would show in message
// boxes goes to standard error as text and nothing waits for a user; the
// sign run's progress is a bar on standard error when that is a terminal and
// a few plain lines otherwise; the run's summary box goes to standard output
// unless a machine-readable result replaces it.
class ConsoleWindow final : public WindowPort {
public:
    ConsoleWindow(bool terminal, bool printSummary);

    void setStatusPart(int part, const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setProgressLabel(int label, const std::string& text) override;
    void setAccountList(const std::vector<std::string>&) override { }
    void slideCanvas(SlideDirection direction) override;
    void beep() override { }
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void showRunSummary(const std::string& text) override;

    // A message of the command line itself (UTF-8), to standard error,
    // without tearing the progress bar.
    void tell(const std::string& utf8);

    // After a stop signal: the bar line is ended and nothing more is printed.
    void silence();

private:
    void drawProgress(bool force);
    void clearBarLine();

    std::mutex mutex_;
    const bool terminal_;
    const bool printSummary_;
    bool silenced_ = false;
    bool barShown_ = false;
    int maximum_ = 0;
    int position_ = 0;
    int lastPlainStep_ = -1;
    std::string counts_[2];
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace dovrane::cli
