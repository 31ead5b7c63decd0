#pragma once

#include "commands/program_work.h"
#include "present/window_presenter.h"
#include "program/app_context.h"

#include <memory>

namespace dovrane::ui {

class WindowBridge;

// The main window's events: what the presenter draws, and after each run
// the notices the configured channels get, sent off the window's thread.
// A channel that failed is told in the status bar; the run's outcome stays
// as it was.
class WindowEvents final : public WindowPresenter {
public:
    WindowEvents(std::shared_ptr<WindowBridge> bridge, std::weak_ptr<AppContext> context, ProgramWork& work);

    void runEnded(const RunOutcome& outcome) override;

private:
    std::shared_ptr<WindowBridge> bridge_;
    std::weak_ptr<AppContext> context_;
    ProgramWork& work_;
};

} // namespace dovrane::ui
