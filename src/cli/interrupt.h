#pragma once

#include <functional>

namespace dovrane::cli {

// Ctrl-C (SIGINT) and the service manager's stop (SIGTERM) only note the
// signal; the main thread sees it within a few milliseconds and ends the
// command. Blocking reads on the main thread return early (no SA_RESTART).
void installInterruptHandlers();

// The signal that asked the command to stop, or 0.
int interruptSignal();

// The exit status of a command stopped by a signal: 128 + its number.
int interruptedStatus();

// Runs the work on a thread of its own and waits for it or for a stop
// signal. The signals are blocked on that thread and on every thread it
// starts (sign workers, requests), so they always reach the main thread.
// True when the work finished; false when a signal came first, in which case
// the work goes on detached and the caller should end the process (nothing
// joins it, and whatever it shares must be held by the work itself).
bool runInterruptibly(std::function<void()> work);

} // namespace dovrane::cli
