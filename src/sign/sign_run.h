#pragma once

#include "state/app_context.h"

#include <chrono>
#include <string>

namespace dovrane {

// Texts the run shows the window (GBK): the status bar's idle text, which it
// puts back when the run is over, and the caption of the summary box.
extern const char idleStatusText[];
extern const char runSummaryCaption[];

// What a one-click command did.
enum class OneClickStart {
    started, // the workers run; the run ends on its own
    noAccount, // "请先登录账号！" was shown
    alreadyRunning, // this process is preparing or running a run: nothing done
    runElsewhere, // another process holds the data directory's run lock: said so
};

// The one-click command: lists every account's forums (the local forum list,
// then the liked forums), loads the do-not-sign list, shows the progress
// panel and starts the workers. Returns once they are started. Does nothing
// while another run is being prepared or running in this process, and says
// so when another process runs one on the same data directory.
OneClickStart runOneClickSign(const AppContextPtr& context);

// True when an account is loaded; otherwise beeps and asks for a login
// ("请先登录账号！"), as every command that needs an account does.
bool requireAccount(AppContext& context);

// Starts the workers over the finished task list; returns at once.
void startSignWorkers(const AppContextPtr& context);

// Worker k (from 1) signs the tasks k, k + N, k + 2N, ...; the last worker to
// finish ends the run.
void signWorker(const AppContextPtr& context, int k);

// Ends the run: re-signs failures when asked, shows the summary, appends the
// sign log entry, empties the run's members and releases the run lock.
// Called with signLock held.
void finishRun(AppContext& context);

// True from the moment a one-click request is accepted until its run has ended.
bool signRunInProgress(const AppContext& context);

// The summary text shown when a run ends.
std::string formatRunSummary(const std::string& failures, const std::string& resigns,
                             const std::string& skips);

// 2016-03-07: the year, then the month and day with two digits each.
std::string formatLogDate(std::chrono::system_clock::time_point time);
// 9时5分3秒: the current local time without leading zeros.
std::string formatLogTime();
std::string formatLogTime(std::chrono::system_clock::time_point time);

} // namespace dovrane
