#pragma once

#include "program/program_events.h"

#include <memory>
#include <string>
#include <vector>

namespace dovrane {

// The directions of the main window's canvas slide.
enum class SlideDirection : int {
    showLoginPanel = 0,
    hideLoginPanel = 1,
    showProgressPanel = 2,
    hideProgressPanel = 3,
};

enum class MessageIcon { none, information };

// What the main window shows, as its presenter draws on it: the status
// bar's three parts, the progress panel, the account list, the canvas and
// its boxes. Texts are GBK. Calls come from the threads the core works on;
// the window hands them to its own thread in the order they were made and
// never makes the caller wait (a box waits its turn behind an open one).
class WindowView {
public:
    virtual ~WindowView() = default;

    // Status bar parts 0 (progress and idle text), 1 (accounts), 2 (forums).
    virtual void setStatusPart(int part, const std::string& text) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    // The three progress labels, numbered 1 to 3.
    virtual void setProgressLabel(int label, const std::string& text) = 0;
    virtual void setAccountList(const std::vector<std::string>& userNames) = 0;
    virtual void slideCanvas(SlideDirection direction) = 0;
    virtual void beep() = 0;
    virtual void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // The run's summary: the box titled runSummaryCaption with the information icon.
    virtual void showRunSummary(const std::string& text) = 0;
    // A notice that must not be lost among the progress texts.
    virtual void showNotice(const std::string& text) = 0;
    // A newer version exists: says so, and offers its page.
    virtual void announceNewVersion(const UpdateNotice& notice) = 0;
};

// Turns the core's events into what the main window shows, with the texts
// and places the window has always used for them.
class WindowPresenter : public ProgramEvents {
public:
    explicit WindowPresenter(std::shared_ptr<WindowView> view);

    void runRefused(RunRefusal refusal) override;
    void listingStarted() override;
    void listingEnded() override;
    void runStarted(const RunStart& start) override;
    void taskEnded(const TaskEnd& task) override;
    void accountPaused(const std::string& userName, std::chrono::milliseconds wait) override;
    void signingFinished() override;
    void retryStarted() override;
    void runEnded(const RunOutcome& outcome) override;
    void historyTrouble(const HistoryProblem& problem, HistoryConsequence consequence) override;
    void accountsChanged(const std::vector<AccountView>& accounts) override;
    void sessionsChecked(const std::vector<SessionReport>& sessions, bool firstTimeLocked) override;
    void accountSummary(const AccountSummary& summary) override;
    void keyNotice(const std::string& text) override;
    void newVersion(const UpdateNotice& notice) override;

private:
    const std::shared_ptr<WindowView> view_;
};

} // namespace dovrane
