#include "sign/sign_run.h"

#include "forum/sign_request.h"
#include "http/cancellation.h"

#include <algorithm>

namespace dovrane {

const char idleStatusText[] = "Qelvora";

namespace {

constexpr int maximumWorkers = 64;
constexpr auto pauseAfterTask = std::chrono::milliseconds(100);

// Workers of a run: at least one (so that even an empty run finishes and is
// summed up), at most maximumWorkers, and never more than there are tasks.
int workerCountFor(int threadCount, int taskTotal)
{
    const int workers = std::clamp(threadCount, 1, maximumWorkers);
    return std::min(workers, std::max(taskTotal, 1));
}

} // namespace

SignRun::SignRun(AppContextPtr context, SignRunPlan plan)
    : context_(std::move(context))
    , plan_(std::move(plan))
    , scheduler_(std::make_unique<SignScheduler>(plan_.signTasks, plan_.pacing, cancel_))
{
}

SignRun::~SignRun()
{
    cancel();
    join();
}

void SignRun::start(std::function<void()> ended)
{
    coordinator_ = std::thread([this, ended = std::move(ended)] {
        const ScopedCancelFlag cancelFlag(cancel_);
        startSignWorkers();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
        finishRun();
        if (ended)
            ended();
    });
}

void SignRun::cancel()
{
    {
        std::lock_guard lock(pauseMutex_);
        cancel_.store(true);
    }
    pauseEnds_.notify_all();
    scheduler_->wake();
}

void SignRun::join()
{
    if (coordinator_.joinable() && coordinator_.get_id() != std::this_thread::get_id())
        coordinator_.join();
}

SignRunCounts SignRun::counts()
{
    std::lock_guard guard(signLock);
    return {plan_.signTasks, taskTotal,   runThreadCount, finishedWorkers, successCount,
            failureCount,    failedTasks, skippedForums,  slowedDownTasks};
}

void SignRun::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(pauseMutex_);
    pauseEnds_.wait_for(lock, duration, [this] { return cancelled(); });
}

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
    WindowPort& window = *context_->window;
    {
        std::lock_guard guard(signLock);
        taskTotal = static_cast<int>(plan_.signTasks.size());
        finishedWorkers = 0;
        runThreadCount = workerCountFor(plan_.threadCount, taskTotal);
    }
    window.setProgressMaximum(taskTotal);
    window.setProgressPosition(0);
    workers_.reserve(static_cast<std::size_t>(runThreadCount));
    for (int k = 1; k <= runThreadCount; ++k)
        workers_.emplace_back([this, k] {
            const ScopedCancelFlag cancelFlag(cancel_);
            signWorker(k);
        });
}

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
    if (countsAsSigned(code) || asksToSlowDown(code) || cancelled())
        return code;
    // Any other failure may come from a tbs the service no longer takes: the
    // account gets a fresh one, and only a changed tbs is worth a second try.
    const std::string fresh = scheduler_->tbsFor(task.bduss, fetch, &tbs);
    if (fresh == tbs || fresh.empty() || cancelled())
        return code;
    sending();
    return signForumWithTbs(endpoints, task.bduss, task.forumName, fresh);
}

void SignRun::countTask(const SignTask& task, const std::string& code, int position, bool skipped, bool slowedDown,
                        std::chrono::steady_clock::time_point started, std::chrono::system_clock::time_point sentAt)
{
    WindowPort& window = *context_->window;
    std::lock_guard guard(signLock);
    if (skipped)
        skippedForums.push_back(task.forumName);
    report(task, code, position, skipped, false, started, sentAt);
    if (countsAsSigned(code)) {
        ++successCount;
    } else {
        ++failureCount;
        failedTasks.push_back(task);
        failedTaskPositions.push_back(position);
        if (slowedDown)
            slowedDownTasks.push_back(task);
    }
    ++tasksDone;
    window.setProgressLabel(1, "正在签到：[" + task.userName + "]的" + task.forumName + "吧");
    window.setProgressLabel(2, "成功签到：" + std::to_string(successCount) + "个");
    window.setProgressLabel(3, "失败签到：" + std::to_string(failureCount) + "个");
    window.setProgressPosition(tasksDone);
}

void SignRun::signWorker(int)
{
    while (const auto turn = scheduler_->next()) {
        const int position = turn->position;
        const SignTask& task = plan_.signTasks[static_cast<std::size_t>(position - 1)];
        const auto started = std::chrono::steady_clock::now();
        if (turn->gaveUp) {
            // The service kept asking this account to slow down past the run's bounds.
            scheduler_->done(position, false);
            countTask(task, {}, position, false, true, started);
            continue;
        }
        // The skip list is the run's own copy and nobody writes it.
        const bool skipped = std::find(plan_.skipForums.begin(), plan_.skipForums.end(), task.forumName)
            != plan_.skipForums.end();
        std::chrono::system_clock::time_point sentAt{};
        const std::string code = skipped ? std::string("0") : signTask(task, &sentAt);
        // A request cut short by the cancel says nothing about the forum.
        if (cancelled()) {
            scheduler_->done(position, false);
            break;
        }
        if (asksToSlowDown(code)) {
            std::chrono::milliseconds pausedFor{0};
            if (scheduler_->slowedDown(position, &pausedFor)) {
                if (pausedFor.count() > 0) {
                    const auto seconds = (pausedFor.count() + 999) / 1000;
                    setStatusText(*context_, "[" + task.userName + "]签到过快，暂停" + std::to_string(seconds) + "秒");
                }
            } else {
                countTask(task, code, position, false, true, started, sentAt);
            }
        } else {
            scheduler_->done(position, countsAsSigned(code));
            countTask(task, code, position, skipped, false, started, sentAt);
        }
        pause(pauseAfterTask);
    }

    std::lock_guard guard(signLock);
    ++finishedWorkers;
}

void SignRun::finishRun()
{
    WindowPort& window = *context_->window;
    if (cancelled()) {
        // Stopped (the program is closing, or the command line was
        // interrupted): nothing to sum up, nobody to tell.
        plan_.runLock.release();
        return;
    }

    setStatusText(*context_, "签到完成");
    std::string failures;
    std::string resigns;
    std::string skips;
    // Tasks that end the run unsigned: every failure, less those the re-sign brought in.
    int stillFailed = static_cast<int>(failedTasks.size());
    for (std::size_t i = 0; i < failedTasks.size() && !cancelled(); ++i) {
        const SignTask& task = failedTasks[i];
        if (i == 0) {
            failures = "\r\n本次签到失败的贴吧有：\r\n";
            resigns = "其中补签失败的有：\r\n";
        }
        failures += "[" + task.forumName + "],";
        setStatusText(*context_, "正在补签...");
        // The service asked this account to slow down until the run gave up:
        // signing it again at once would only be refused again.
        const bool slowedDown = std::any_of(slowedDownTasks.begin(), slowedDownTasks.end(), [&](const SignTask& each) {
            return each.forumName == task.forumName && each.bduss == task.bduss;
        });
        if (plan_.retryFailed && slowedDown) {
            continue;
        } else if (plan_.retryFailed) {
            const auto started = std::chrono::steady_clock::now();
            std::chrono::system_clock::time_point sentAt{};
            const std::string code = signTask(task, &sentAt);
            if (cancelled())
                break;
            report(task, code, failedTaskPositions[i], false, true, started, sentAt);
            if (!countsAsSigned(code))
                resigns += "[" + task.forumName + "],";
            else
                --stillFailed;
        } else {
            resigns.clear();
        }
    }
    if (cancelled()) {
        plan_.runLock.release();
        return;
    }
    for (std::size_t i = 0; i < skippedForums.size(); ++i) {
        if (i == 0)
            skips = "其中已跳过：\r\n";
        skips += "[" + skippedForums[i] + "],";
    }
    std::string summary = formatRunSummary(failures, resigns, skips);
    for (std::size_t i = 0; i < slowedDownTasks.size(); ++i) {
        if (i == 0)
            summary += "\r\n\r\n其中贴吧要求放慢签到、多次等待后仍未签上的有：\r\n";
        summary += "[" + slowedDownTasks[i].forumName + "],";
    }
    summary += formatUnlistedAccounts(plan_.unlistedAccounts);
    // In the history before anyone can look: the log reads it from there.
    const std::string outcome = formatLogOutcome(stillFailed, static_cast<int>(plan_.unlistedAccounts.size()));
    recordRunOutcome(*context_, outcome);
    flushRunHistory(*context_);
    setStatusText(*context_, idleStatusText);
    window.beep();
    window.showRunSummary(summary);

    const auto now = std::chrono::system_clock::now();
    {
        ProgramState& state = context_->state;
        std::lock_guard logGuard(state.signLogLock);
        for (std::string& piece : signLogEntry(now, outcome))
            state.signLog.push_back(std::move(piece));
    }
    window.slideCanvas(SlideDirection::hideProgressPanel);
    // Other processes may sign this directory again from now on.
    plan_.runLock.release();
}

SignRunner::~SignRunner()
{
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
    previous.reset();
    run->start([this] { unreserve(); });
}

SignRunCounts SignRunner::counts() const
{
    std::lock_guard lock(mutex_);
    return run_ ? run_->counts() : SignRunCounts{};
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
    std::unique_ptr<SignRun> finished = std::move(run_);
    lock.unlock();
    finished.reset();
}

} // namespace dovrane
