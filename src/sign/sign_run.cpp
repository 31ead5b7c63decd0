/*
 * Carries out a sign run on its own threads and lets a runner hold one run at a time. A
 * coordinator thread starts the workers, joins them, retries failures if the plan asks for it,
 * then builds and reports the outcome. Workers take turns from the scheduler; a turn's position
 * counts from 1, so position - 1 indexes both the tasks and their records. Counters and lists
 * change under signLock. stop_ ends the work, while cancel_ tells a cancelled run from one that
 * ran out of time. The runner must be reserved before a run starts, and is freed when it ends.
 */
#include "sign/sign_run.h"

#include "forum/sign_request.h"
#include "http/cancellation.h"

#include <algorithm>

namespace dovrane {

namespace {

constexpr int maximumWorkers = 64;
constexpr auto pauseAfterTask = std::chrono::milliseconds(100);

// Workers of a run: at least one (so that even an empty run finishes and is
// summed up), at most maximumWorkers, and never more than there are tasks.
int workerCountFor(int threadCount, int taskTotal)
{
    // With 100 threads asked for and 30 tasks, the clamp gives 64 and the minimum 30; with 0
    // threads asked for, one worker still runs.
    const int workers = std::clamp(threadCount, 1, maximumWorkers);
    return std::min(workers, std::max(taskTotal, 1));
}

} // namespace

// The initialisers read plan_, not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so plan_ must stay declared ahead of records_ and
// scheduler_.
SignRun::SignRun(AppContextPtr context, SignRunPlan plan)
    : context_(std::move(context))
    , plan_(std::move(plan))
    , records_(plan_.signTasks.size())
    , scheduler_(std::make_unique<SignScheduler>(plan_.signTasks, plan_.pacing, stop_))
{
}

// Destroying a run that is still working cancels it and blocks until the coordinator has reported
// it as interrupted.
SignRun::~SignRun()
{
    cancel();
    join();
}

// Returns at once; everything else happens on the coordinator thread. The callback comes last,
// after finishRun() has sent the closing event, so the run still counts as busy while its
// listeners are told.
void SignRun::start(std::function<void()> ended)
{
    coordinator_ = std::jthread([this, ended = std::move(ended)] {
        const ScopedCancelFlag cancelFlag(stop_);
        // A limit of zero or less means no limit, and then no watch thread exists. The watch
        // starts before the workers, so the limit covers their whole working time.
        if (plan_.timeLimit.count() > 0)
            timeLimitWatch_ = std::jthread([this](std::stop_token token) { watchTimeLimit(token); });
        startSignWorkers();
        for (std::jthread& worker : workers_)
            worker.join();
        workers_.clear();
        finishRun();
        if (ended)
            ended();
    });
}

void SignRun::cancel()
{
    // cancel_ is set before the work is stopped. In the other order the workers could finish and
    // closeRun() could sum up and log the run as if nobody had cancelled it.
    cancel_.store(true);
    stopWork();
}

void SignRun::stopWork()
{
    {
        // stop_ changes under pauseMutex_ so that a worker in pause() cannot check it, find it
        // false and then miss the notification before it starts to wait.
        std::lock_guard lock(pauseMutex_);
        stop_.store(true);
    }
    pauseEnds_.notify_all();
    scheduler_->wake();
}

void SignRun::watchTimeLimit(std::stop_token token)
{
    const auto deadline = std::chrono::steady_clock::now() + plan_.timeLimit;
    std::mutex mutex;
    std::condition_variable_any ends;
    std::unique_lock lock(mutex);
    // Woken only by the run's end (a stop request) or the deadline.
    ends.wait_until(lock, token, deadline, [] { return false; });
    // A stop request means the run ended first, so it must not be marked as timed out.
    if (token.stop_requested())
        return;
    // Only timedOut_ is set, not cancel_, so a run that hits its limit is still summed up and
    // logged.
    timedOut_.store(true);
    stopWork();
}

void SignRun::endTimeLimitWatch()
{
    if (timeLimitWatch_.joinable()) {
        timeLimitWatch_.request_stop();
        timeLimitWatch_.join();
    }
}

void SignRun::join()
{
    // A thread cannot join itself, so a call from the coordinator returns without waiting.
    if (coordinator_.joinable() && coordinator_.get_id() != std::this_thread::get_id())
        coordinator_.join();
}

SignRunSnapshot SignRun::counts()
{
    // All the lists and counters are copied under one lock, so a snapshot never mixes the state
    // before and after a task.
    std::lock_guard guard(signLock);
    return {plan_.signTasks, taskTotal,   runThreadCount, finishedWorkers, successCount,
            failureCount,    failedTasks, skippedForums,  slowedDownTasks};
}

void SignRun::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(pauseMutex_);
    // Waits for the given time, but returns early once the run is stopped.
    pauseEnds_.wait_for(lock, duration, [this] { return stopped(); });
}

// Both callers hold signLock, so outcomes reach the sink one at a time. A sink that calls counts()
// on this run would therefore block on the lock its own thread holds.
void SignRun::report(const SignTask& task, const std::string& code, int position, bool skipped, bool resign,
                     std::chrono::steady_clock::time_point started, std::chrono::system_clock::time_point sentAt)
{
    if (!context_->signOutcomes)
        return;
    const auto elapsed = skipped ? std::chrono::milliseconds(0)
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started);
    context_->signOutcomes({task.userName, task.forumName, code, position, skipped, resign,
                            std::chrono::system_clock::now(), elapsed, sentAt});
}

void SignRun::startSignWorkers()
{
    {
        std::lock_guard guard(signLock);
        taskTotal = static_cast<int>(plan_.signTasks.size());
        finishedWorkers = 0;
        runThreadCount = workerCountFor(plan_.threadCount, taskTotal);
    }
    // Sent before a worker exists, so listeners learn the total ahead of the first taskEnded
    // event.
    context_->events->runStarted({taskTotal});
    workers_.reserve(static_cast<std::size_t>(runThreadCount));
    for (int k = 1; k <= runThreadCount; ++k)
        workers_.emplace_back([this, k] {
            const ScopedCancelFlag cancelFlag(stop_);
            signWorker(k);
        });
}

// Sends at most two sign requests for a task and returns the code of the last one. sentAt is
// overwritten before each request, so it belongs to the code returned.
std::string SignRun::signTask(const SignTask& task, std::chrono::system_clock::time_point* sentAt)
{
    const auto sending = [&] {
        if (sentAt)
            *sentAt = std::chrono::system_clock::now();
    };
    const ServiceEndpoints& endpoints = context_->endpoints;
    const auto fetch = [&] { return fetchTbs(endpoints, task.bduss); };
    const std::string tbs = scheduler_->tbsFor(task.bduss, fetch);
    sending();
    const std::string code = signForumWithTbs(endpoints, task.bduss, task.forumName, tbs);
    // A slow-down code is handed back to the worker, which leaves the waiting to the scheduler
    // instead of sending again here.
    if (countsAsSigned(code) || asksToSlowDown(code) || stopped())
        return code;
    // Any other failure may come from a tbs the service no longer takes: the
    // account gets a fresh one, and only a changed tbs is worth a second try.
    const std::string fresh = scheduler_->tbsFor(task.bduss, fetch, &tbs);
    // Without a new tbs the first code stands.
    if (fresh == tbs || fresh.empty() || stopped())
        return code;
    sending();
    return signForumWithTbs(endpoints, task.bduss, task.forumName, fresh);
}

void SignRun::countTask(const SignTask& task, const std::string& code, int position, bool skipped, bool slowedDown,
                        std::chrono::steady_clock::time_point started, std::chrono::system_clock::time_point sentAt)
{
    std::lock_guard guard(signLock);
    if (skipped) {
        skippedForums.push_back(task.forumName);
        // The position is kept as well because a forum name alone does not tell which account
        // skipped it.
        skippedPositions_.push_back(position);
    }
    report(task, code, position, skipped, false, started, sentAt);
    TaskRecord& record = records_[static_cast<std::size_t>(position - 1)];
    record.ended = true;
    record.code = code;
    record.skipped = skipped;
    record.slowedDown = slowedDown;
    if (countsAsSigned(code)) {
        ++successCount;
    } else {
        ++failureCount;
        failedTasks.push_back(task);
        failedTaskPositions.push_back(position);
        if (slowedDown)
            slowedDownTasks.push_back(task);
    }
    // The event is sent while signLock is still held, so tasksDone rises by one from each event to
    // the next and matches the other two counts in it.
    ++tasksDone;
    const TaskVerdict verdict = skipped             ? TaskVerdict::skipped
        : !countsAsSigned(code)                     ? TaskVerdict::failed
        : code == "0"                               ? TaskVerdict::signedNow
                                                    : TaskVerdict::alreadySigned;
    context_->events->taskEnded(
        {task.userName, task.forumName, code, verdict, tasksDone, successCount, failureCount});
}

void SignRun::signWorker(int)
{
    // The loop ends when the scheduler has no further turn to give.
    while (const auto turn = scheduler_->next()) {
        const int position = turn->position;
        const SignTask& task = plan_.signTasks[static_cast<std::size_t>(position - 1)];
        const auto started = std::chrono::steady_clock::now();
        if (turn->gaveUp) {
            // The service kept asking this account to slow down past the run's bounds.
            scheduler_->done(position, false);
            // The code is empty because no request was made in this turn, and slowedDown is true
            // so that the retry pass leaves the task out.
            countTask(task, {}, position, false, true, started);
            continue;
        }
        // The skip list is the run's own copy and nobody writes it.
        const bool skipped = std::find(plan_.skipForums.begin(), plan_.skipForums.end(), task.forumName)
            != plan_.skipForums.end();
        std::chrono::system_clock::time_point sentAt{};
        // A skipped forum gets the code "0" without a request, and sentAt keeps its default value.
        const std::string code = skipped ? std::string("0") : signTask(task, &sentAt);
        // A request cut short by the stop says nothing about the forum.
        if (stopped()) {
            // The turn is given back but the task is not counted. Its record keeps ended false,
            // and buildOutcome() lists the forum as unfinished rather than failed.
            scheduler_->done(position, false);
            break;
        }
        if (asksToSlowDown(code)) {
            std::chrono::milliseconds pausedFor{0};
            // slowedDown() takes the place of done() here. When it returns true the task is not
            // counted yet and its record stays open; when it returns false the run gives up on the
            // task and counts it as a failure.
            if (scheduler_->slowedDown(position, &pausedFor)) {
                if (pausedFor.count() > 0)
                    context_->events->accountPaused(task.userName, pausedFor);
            } else {
                countTask(task, code, position, false, true, started, sentAt);
            }
        } else {
            scheduler_->done(position, countsAsSigned(code));
            countTask(task, code, position, skipped, false, started, sentAt);
        }
        // Skipped forums pause here too; only turns that were given up pass over it.
        pause(pauseAfterTask);
    }

    std::lock_guard guard(signLock);
    ++finishedWorkers;
}

void SignRun::finishRun()
{
    std::optional<RunOutcome> outcome = closeRun();
    // Told once the data directory is free and the record written, so that
    // whoever reads it for as long as they like holds nothing.
    if (!outcome)
        return;
    if (outcome->interrupted)
        context_->events->runInterrupted(*outcome);
    else
        context_->events->runEnded(*outcome);
}

std::optional<RunOutcome> SignRun::closeRun()
{
    // Held until this returns, however it returns: other processes may sign
    // this directory again from then on.
    const RunLock held = std::move(plan_.runLock);
    // Stopped (the program is closing, or the command line was interrupted):
    // nothing to sum up or log; what was done is told to whoever asks.
    if (cancel_.load()) {
        // The watch thread is joined first, so timedOut_ can no longer change while the outcome is
        // built.
        endTimeLimitWatch();
        RunOutcome outcome = buildOutcome(false);
        outcome.interrupted = true;
        return outcome;
    }

    context_->events->signingFinished();
    // After a timeout in the first pass resignFailures() finds the run stopped and returns false,
    // so no retry is reported.
    const bool retried = plan_.retryFailed && resignFailures();
    // The watch runs on through the retry, which therefore falls under the same time limit.
    endTimeLimitWatch();
    // Checked again because a cancel can arrive during the retry. Such a run keeps its retry
    // results in the outcome but writes no log entry.
    if (cancel_.load()) {
        RunOutcome outcome = buildOutcome(retried);
        outcome.interrupted = true;
        return outcome;
    }

    RunOutcome outcome = buildOutcome(retried);
    // In the history before anyone can look: the log reads it from there.
    const std::string logOutcome = formatLogOutcome(outcome);
    recordRunOutcome(*context_, logOutcome);
    // Waits until the writer has stored the outcomes and the sentence set just before.
    flushRunHistory(*context_);
    {
        ProgramState& state = context_->state;
        // One lock covers all the pieces, so the lines of an entry stay together in the log.
        std::lock_guard logGuard(state.signLogLock);
        for (std::string& piece : signLogEntry(outcome.endedAt, logOutcome))
            state.signLog.push_back(std::move(piece));
    }
    return outcome;
}

// Signs the failed tasks once more and returns whether such a pass was made, not whether it
// succeeded. The workers have been joined by now, so the lists can be read without signLock until
// the new threads start.
bool SignRun::resignFailures()
{
    // The service asked these accounts to slow down until the run gave up:
    // signing them again at once would only be refused again.
    const auto gaveUp = [&](const SignTask& task) {
        // Forum and account must both match, because another account may have failed on the same
        // forum for a different reason.
        return std::any_of(slowedDownTasks.begin(), slowedDownTasks.end(), [&](const SignTask& each) {
            return each.forumName == task.forumName && each.bduss == task.bduss;
        });
    };
    std::vector<std::size_t> retry; // indexes into failedTasks, in the order they failed
    for (std::size_t i = 0; i < failedTasks.size(); ++i)
        if (!gaveUp(failedTasks[i]))
            retry.push_back(i);
    if (retry.empty() || stopped())
        return false;
    context_->events->retryStarted();

    // failedTasks and their positions stay as they are until the re-sign ends.
    std::atomic<std::size_t> next{0};
    const auto resign = [&] {
        const ScopedCancelFlag cancelFlag(stop_);
        // fetch_add gives each index to one thread only, so no task is signed twice in this pass.
        for (std::size_t n = next.fetch_add(1); n < retry.size() && !stopped(); n = next.fetch_add(1)) {
            const std::size_t i = retry[n];
            const SignTask& task = failedTasks[i];
            const auto started = std::chrono::steady_clock::now();
            std::chrono::system_clock::time_point sentAt{};
            const std::string code = signTask(task, &sentAt);
            if (stopped())
                break;
            const int position = failedTaskPositions[i];
            std::lock_guard guard(signLock);
            report(task, code, position, false, true, started, sentAt);
            TaskRecord& record = records_[static_cast<std::size_t>(position - 1)];
            // Only the record learns of the second try. The live counters and failedTasks keep the
            // first result, and buildOutcome() brings the two together.
            record.resigned = true;
            record.resignCode = code;
        }
    };
    {
        // The inner block makes the jthread destructors join here, while next and retry, which the
        // threads use by reference, still exist.
        std::vector<std::jthread> resigners;
        const int count = workerCountFor(plan_.threadCount, static_cast<int>(retry.size()));
        for (int k = 0; k < count; ++k)
            resigners.emplace_back(resign);
    }
    return true;
}

RunOutcome SignRun::buildOutcome(bool retried) const
{
    RunOutcome outcome;
    outcome.accounts = plan_.accounts;
    outcome.retried = retried;
    outcome.remainingOnly = plan_.remainingOnly;
    outcome.signedEarlierToday = plan_.signedEarlierToday;
    outcome.endedAt = std::chrono::system_clock::now();
    // Finds the account by name and adds one if the plan does not list it. The reference is good
    // only until the next account is added, so callers use it at once.
    const auto accountFor = [&](const std::string& userName) -> AccountOutcome& {
        for (AccountOutcome& account : outcome.accounts)
            if (account.userName == userName)
                return account;
        AccountOutcome added;
        added.userName = userName;
        outcome.accounts.push_back(std::move(added));
        return outcome.accounts.back();
    };
    outcome.timedOut = timedOut_.load();
    // Rounds up to whole minutes: 90 seconds gives (90000 + 60000 - 1) / 60000 = 2, exactly 60
    // seconds gives 1, and no limit gives 0.
    outcome.timeLimitMinutes = static_cast<int>(
        (plan_.timeLimit + std::chrono::minutes(1) - std::chrono::milliseconds(1)) / std::chrono::minutes(1));
    for (std::size_t i = 0; i < plan_.signTasks.size(); ++i) {
        const TaskRecord& record = records_[i];
        const SignTask& task = plan_.signTasks[i];
        if (!record.ended) {
            // Stopped or out of time before its answer came.
            ForumOutcome forum;
            forum.forumName = task.forumName;
            forum.unfinished = true;
            accountFor(task.userName).forums.push_back(std::move(forum));
            outcome.unfinished.push_back({task.userName, task.forumName});
            continue;
        }
        ForumOutcome forum;
        forum.forumName = task.forumName;
        forum.code = record.code;
        forum.slowedDown = record.slowedDown;
        // The second code becomes the forum's result and the first is kept beside it. The verdict
        // below uses the second, so a forum that failed and then succeeded is shown as signed.
        if (record.resigned) {
            forum.firstCode = record.code;
            forum.code = record.resignCode;
            forum.resigned = true;
        }
        forum.verdict = record.skipped            ? TaskVerdict::skipped
            : !countsAsSigned(forum.code)         ? TaskVerdict::failed
            : forum.code == "0"                   ? TaskVerdict::signedNow
                                                  : TaskVerdict::alreadySigned;
        accountFor(task.userName).forums.push_back(std::move(forum));
        if (record.resigned && !countsAsSigned(record.resignCode))
            outcome.resignFailed.push_back({task.userName, task.forumName});
    }
    // The summary's lists keep the order in which things happened.
    for (const SignTask& task : failedTasks)
        outcome.failed.push_back({task.userName, task.forumName});
    for (const SignTask& task : slowedDownTasks)
        outcome.slowedDown.push_back({task.userName, task.forumName});
    for (const int position : skippedPositions_) {
        const SignTask& task = plan_.signTasks[static_cast<std::size_t>(position - 1)];
        outcome.skipped.push_back({task.userName, task.forumName});
    }
    return outcome;
}

SignRunner::~SignRunner()
{
    // wait() returns only once the claim is free, so each successful reserve() must be followed by
    // start() or unreserve(), or this destructor blocks for good.
    cancel();
    wait();
}

bool SignRunner::reserve()
{
    std::lock_guard lock(mutex_);
    if (busy_)
        return false;
    busy_ = true;
    return true;
}

void SignRunner::unreserve()
{
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    idle_.notify_all();
}

// Call only after reserve() has returned true. The claim also keeps the run alive: while busy_ is
// set, wait() does not take run_ and no other start can replace it.
void SignRunner::start(const AppContextPtr& context, SignRunPlan plan)
{
    std::unique_ptr<SignRun> previous;
    SignRun* run = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The previous run has ended (the claim was free): its thread is done or about to be.
        previous = std::move(run_);
        run_ = std::make_unique<SignRun>(context, std::move(plan));
        run = run_.get();
    }
    // Joins the old coordinator outside the lock, so callers of counts() and cancel() are not held
    // up meanwhile.
    previous.reset();
    run->start([this] { unreserve(); });
}

SignRunSnapshot SignRunner::counts() const
{
    std::lock_guard lock(mutex_);
    return run_ ? run_->counts() : SignRunSnapshot{};
}

bool SignRunner::busy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

void SignRunner::cancel()
{
    std::lock_guard lock(mutex_);
    if (run_)
        run_->cancel();
}

void SignRunner::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    // The run is taken out under the lock but destroyed after it is released, as its destructor
    // joins a thread.
    std::unique_ptr<SignRun> finished = std::move(run_);
    lock.unlock();
    finished.reset();
}

} // namespace dovrane
