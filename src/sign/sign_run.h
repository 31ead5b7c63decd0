#pragma once

#include "program/account_entry.h"
#include "program/app_context.h"
#include "program/run_lock.h"
#include "sign/sign_scheduler.h"
#include "sign/run_history.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace dovrane {

// What a run works on, fixed when it starts: later changes to the accounts,
// the settings or the do-not-sign list do not reach a run in progress.
struct SignRunPlan {
    std::vector<SignTask> signTasks;
    std::vector<std::string> skipForums;
    bool retryFailed = false;
    int threadCount = 0;
    // How the run waits when the service asks it to slow down.
    PacingLimits pacing;
    // The data directory's run lock, held for the length of the run.
    RunLock runLock;
    // Every stored account as the run found it (its session as last
    // checked, whether its followed forums could be listed), in account
    // order: the run's outcome fills in their forums.
    std::vector<AccountOutcome> accounts;
    // Only what was left today is signed; how many forums were left out.
    bool remainingOnly = false;
    int signedEarlierToday = 0;
    // How long signing and re-signing may take; what is left then is given
    // up and told as unfinished. Zero: no limit.
    std::chrono::milliseconds timeLimit{0};
};

// A look at a run's own members, taken under its lock (tests, diagnostics).
struct SignRunSnapshot {
    std::vector<SignTask> signTasks;
    int taskTotal = 0;
    int runThreadCount = 0;
    int finishedWorkers = 0;
    int successCount = 0;
    int failureCount = 0;
    std::vector<SignTask> failedTasks;
    std::vector<std::string> skippedForums;
    // Failed because the service kept asking to slow down (also in failedTasks).
    std::vector<SignTask> slowedDownTasks;
};

// One sign run: its own threads (a coordinator and the workers it starts
// and joins), its own counts, its own lock. It tells its progress and its
// outcome as events (program/program_events.h) and never waits for anyone.
class SignRun final {
public:
    SignRun(AppContextPtr context, SignRunPlan plan);
    ~SignRun(); // cancels and joins
    SignRun(const SignRun&) = delete;
    SignRun& operator=(const SignRun&) = delete;

    // Starts the coordinator, which runs startSignWorkers, joins the workers
    // and runs finishRun. `ended` runs last on the coordinator's thread.
    void start(std::function<void()> ended);
    // Stops the run: no new task starts, requests in flight end, the pause
    // ends, and nothing is summed up or logged; what was done is told as
    // an interrupted outcome. Any thread.
    void cancel();
    // Waits for the coordinator to end (not from its own thread).
    void join();
    SignRunSnapshot counts();

    // Sets up the run's counts and starts the workers.
    void startSignWorkers();
    // A worker: takes the next task the scheduler hands out (task order,
    // accounts that wait left aside) until none is left.
    void signWorker(int k);
    // After the last worker: re-signs failures when asked, records the
    // run's outcome (history, sign log), releases the run lock and then
    // tells the outcome.
    void finishRun();

private:
    // The work stops: cancelled, or the time limit was reached.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    void stopWork();
    // Ends the work at the plan's time limit unless the run ends first.
    void watchTimeLimit(std::stop_token token);
    void endTimeLimitWatch();
    // The re-sign of the failures, on as many workers as the run had; true
    // when it ran.
    bool resignFailures();
    // The pause after a task; ends early when the run is cancelled.
    void pause(std::chrono::milliseconds duration);
    // Signs one task with its account's tbs; after a failure the tbs is
    // fetched again, and the task is signed once more when it had changed.
    // sentAt: when its last sign request was sent.
    std::string signTask(const SignTask& task, std::chrono::system_clock::time_point* sentAt = nullptr);
    // Counts a finished task, tells it and reports it.
    void countTask(const SignTask& task, const std::string& code, int position, bool skipped,
                   bool slowedDown, std::chrono::steady_clock::time_point started,
                   std::chrono::system_clock::time_point sentAt = {});
    // The re-sign and the record, under the run lock; nothing when cancelled.
    std::optional<RunOutcome> closeRun();
    // From the tasks' records; tasks that never ended are unfinished.
    RunOutcome buildOutcome(bool retried) const;
    void report(const SignTask& task, const std::string& code, int position, bool skipped, bool resign,
                std::chrono::steady_clock::time_point started, std::chrono::system_clock::time_point sentAt = {});

    const AppContextPtr context_;
    SignRunPlan plan_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> timedOut_{false};
    std::jthread coordinator_;
    std::jthread timeLimitWatch_;
    std::vector<std::jthread> workers_;

    // The run's own members; signLock guards every one of them once the
    // workers run. signTasks, taskTotal and runThreadCount are complete before
    // the first worker starts and only read afterwards.
    std::mutex signLock;
    int taskTotal = 0;
    int runThreadCount = 0;
    int finishedWorkers = 0;
    int tasksDone = 0;
    int successCount = 0;
    int failureCount = 0;
    std::vector<std::string> skippedForums;
    std::vector<SignTask> failedTasks;
    std::vector<int> failedTaskPositions; // the position (from 1) of each failed task
    std::vector<SignTask> slowedDownTasks;
    // The outcome of each task by its position (from 1), and its re-sign.
    struct TaskRecord {
        bool ended = false;
        std::string code;
        bool skipped = false;
        bool slowedDown = false;
        bool resigned = false;
        std::string resignCode;
    };
    std::vector<TaskRecord> records_;
    std::vector<int> skippedPositions_; // in the order the tasks were skipped
    std::unique_ptr<SignScheduler> scheduler_;
    std::mutex pauseMutex_;
    std::condition_variable pauseEnds_;
};

// The program's one sign run at a time: reserved while it is prepared,
// running, then idle again. Owns the run and so its threads.
class SignRunner final {
public:
    // `pacing`: how the runs it starts answer the service's "slow down".
    explicit SignRunner(PacingLimits pacing = {})
        : pacing_(pacing)
    {
    }
    ~SignRunner(); // cancels and joins
    SignRunner(const SignRunner&) = delete;
    SignRunner& operator=(const SignRunner&) = delete;

    const PacingLimits& pacing() const { return pacing_; }
    // Claims the next run; false while one is being prepared or runs.
    bool reserve();
    // Gives a claim back when preparing ended without a run.
    void unreserve();
    // Starts the claimed run; returns at once.
    void start(const AppContextPtr& context, SignRunPlan plan);
    // True from reserve() until the run has ended (or unreserve()).
    bool busy() const;
    // Cancels the run in progress, if any.
    void cancel();
    // Waits until no run is reserved or running; joins the last run, whose
    // members go with it.
    void wait();
    // The members of the run in progress, or of the last one until wait()
    // or the next start; empty when there is none.
    SignRunSnapshot counts() const;

private:
    const PacingLimits pacing_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    std::unique_ptr<SignRun> run_;
};

// What a one-click command did.
enum class OneClickStart {
    started, // the run goes on by itself
    noAccount, // no account is stored: told as a refusal
    alreadyRunning, // this process is preparing or running a run: nothing done
    runElsewhere, // another process holds the data directory's run lock: told as a refusal
    skipListUnreadable, // the do-not-sign list is there but cannot be read: told as a refusal
    cancelled, // the program is stopping: the listing was cut short, no run
};

// The one-click command: lists every account's forums (the local forum list,
// then the liked forums), reads the do-not-sign list and starts the run.
// Returns once the run has started. Runs on the command queue (or the
// command line's thread), never on the window's. The run's outcomes go to
// the sign history (sign/run_history.h).
OneClickStart runOneClickSign(const AppContextPtr& context, SignRunner& runner,
                              const OneClickOptions& options = {});

// The run's outcome as the sign log's line says it after the date and time
// (GBK): a complete success only when every forum was signed (or skipped)
// and every account signed in and listed; otherwise what is missing.
std::string formatLogOutcome(const RunOutcome& outcome);
extern const char completeRunLogOutcome[];

// 2016-03-07: the year, then the month and day with two digits each.
std::string formatLogDate(std::chrono::system_clock::time_point time);
// 9时5分3秒: the current local time without leading zeros.
std::string formatLogTime();
std::string formatLogTime(std::chrono::system_clock::time_point time);
// The four pieces a run that ended at `time` adds to the sign log.
std::vector<std::string> signLogEntry(std::chrono::system_clock::time_point time, const std::string& outcome);

} // namespace dovrane
