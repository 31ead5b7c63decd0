#pragma once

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

// Everything the core may do to the windows. The main window implements it,
// the command line has its own; tests replace it with a recorder. Every text
// is GBK. The core only tells, it never asks back what it told. Calls come
// from the threads the core works on (the command queue, a sign run's
// threads); the window hands them to its own thread in the order they were
// made.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Status bar parts 0 (progress and idle text), 1 (accounts), 2 (forums).
    virtual void setStatusPart(int part, const std::string& text) = 0;

    // The progress bar of a sign run.
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;

    // The three progress labels, numbered 1 to 3.
    virtual void setProgressLabel(int label, const std::string& text) = 0;

    // Replaces the contents of the account list box.
    virtual void setAccountList(const std::vector<std::string>& userNames) = 0;

    // Starts the canvas slide in the given direction and returns at once.
    virtual void slideCanvas(SlideDirection direction) = 0;

    virtual void beep() = 0;

    // A task-modal message box with an OK button; returns when it is closed.
    virtual void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;

    // The summary of a finished run ("签到完毕！..."): in the window the box
    // titled runSummaryCaption with the information icon, returning when it
    // is closed; on the command line the run's printed summary.
    virtual void showRunSummary(const std::string& text) = 0;

    // A notice that must not be lost among the progress texts (the sign
    // history cannot be used): in the window the status bar's message, on
    // the command line one line on standard error.
    virtual void showNotice(const std::string& text) { setStatusPart(0, text); }
};

// The caption of the run summary's box (GBK; defined in a source of the
// core, since the windows' sources are compiled with another literal encoding).
extern const char runSummaryCaption[];

} // namespace dovrane
