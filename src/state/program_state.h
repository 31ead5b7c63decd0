#pragma once

#include "state/account_entry.h"
#include "state/run_lock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrane {

// The one process-wide record. Accounts, settings, the start-up marker and the
// login scratch values are written on the user-interface thread only; the sign
// run's members are guarded by signLock while a run is in progress.
struct ProgramState {
    std::vector<AccountEntry> accounts;
    SignSettings settings;

    std::vector<SignTask> signTasks;
    int taskTotal = 0;
    int finishedWorkers = 0;
    int runThreadCount = 0;
    // Exists only while a run is in progress: made by startSignWorkers and
    // dropped after finishRun. Workers hold their own reference to it.
    std::shared_ptr<std::mutex> signLock;
    std::vector<std::string> skipForums;
    std::vector<std::string> skippedForums;
    int successCount = 0;
    int failureCount = 0;
    std::vector<SignTask> failedTasks;
    // The position in signTasks (from 1) of each failed task, beside it.
    std::vector<int> failedTaskPositions;
    // Set when a one-click request is accepted, cleared when its run has
    // ended: a second request in between does nothing.
    std::atomic<bool> signRunActive{false};
    // The data directory's run lock (run_lock.h): taken by the one-click
    // command once it has accounts, released when finishRun ends the run.
    RunLock runLock;

    // Appended by the last worker of a run, shown and cleared by the settings
    // window: guarded by signLogLock, not by signLock.
    std::vector<std::string> signLog;
    mutable std::mutex signLogLock;

    std::string startupMarker;
    std::string captchaId;
    std::string loginBduss;
    // True while a login's requests are under way.
    bool loginActive = false;
};

} // namespace dovrane
