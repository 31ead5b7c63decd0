#pragma once

#include "http/wait_hook.h"

namespace dovrane::ui {

// The user-interface thread's wait: a nested event loop that ends when the
// awaited work is done or the deadline passes, so the windows stay alive
// while a request runs.
class EventLoopWaitHook final : public WaitHook {
public:
    void wait(CompletionSignal& signal, WaitClock::time_point deadline) override;

    // How many waits are under way on the user-interface thread, nested.
    static int waitsInProgress();
    // Ends the process with status 0 at once. The event loop cannot end
    // while a handler below it still waits for a request, so closing the
    // window then ends the program this way.
    [[noreturn]] static void endProgramNow();
};

} // namespace dovrane::ui
