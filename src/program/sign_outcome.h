#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace dovrane {

// What became of one sign request of a run, for callers that report more than
// the summary (the command line's result). Holds no secret.
struct SignOutcome {
    std::string userName;
    std::string forumName;
    // The service's error code ("0", "160002", another code); "0" for a
    // skipped forum; empty when no reply came.
    std::string code;
    // The task's position in the run's task list, from 1; a re-sign carries
    // the position of the failed task it retries.
    int position = 0;
    bool skipped = false;
    // From the re-sign of failed forums at the end of the run.
    bool resign = false;
    // When the attempt ended (system clock) and how long its requests took;
    // 0 ms for a skipped forum.
    std::chrono::system_clock::time_point finishedAt{};
    std::chrono::milliseconds elapsed{0};
    // When its last sign request was sent (system clock): the attempt belongs
    // to the service day of this moment, whenever the reply came. Unset (the
    // epoch) when no request went out: then the end counts.
    std::chrono::system_clock::time_point sentAt{};
};

// Called under the run's signLock, from the worker threads; it must return
// quickly and must not call into the run.
using SignOutcomeSink = std::function<void(const SignOutcome&)>;

} // namespace dovrane
