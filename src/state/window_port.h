#pragma once

#include <chrono>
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

// Everything the core may do to the windows. The main window implements it;
// tests replace it with a recorder. Every text is GBK. Calls may come from
// any thread (sign workers, the account summary); an implementation hands
// them to the user-interface thread in the order they were made.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Status bar parts 0 (progress and idle text), 1 (accounts), 2 (forums).
    virtual void setStatusPart(int part, const std::string& text) = 0;

    // The progress bar of a sign run.
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() = 0;

    // The three progress labels, numbered 1 to 3.
    virtual void setProgressLabel(int label, const std::string& text) = 0;

    // Replaces the contents of the account list box.
    virtual void setAccountList(const std::vector<std::string>& userNames) = 0;

    // Starts the canvas slide in the given direction and returns at once.
    virtual void slideCanvas(SlideDirection direction) = 0;

    virtual void beep() = 0;

    // A task-modal message box with an OK button; returns when it is closed.
    virtual void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;

    // Waits for the given time while the windows keep being served.
    virtual void serveEventsFor(std::chrono::milliseconds duration) = 0;
};

} // namespace dovrane
