/*
 * Signs a run's tasks on detached threads and, on the last of them to finish, shows and logs the
 * result. startSignWorkers fills in the totals and creates the lock before any thread starts; each
 * signWorker then takes a fixed share of the positions and adds its results to the shared
 * ProgramState under signLock. The worker that brings finishedWorkers up to runThreadCount calls
 * finishRun, still holding that lock. finishRun signs the failures again if the settings ask for
 * it, then empties the state for the next run.
 */
#include "sign/sign_run.h"

#include "forum/sign_request.h"

#include <algorithm>
#include <thread>

namespace dovrane {

const char idleStatusText[] = "Qelvora";
const char runSummaryCaption[] = "任务完成";

namespace {

constexpr int maximumWorkers = 64;
constexpr auto pauseAfterTask = std::chrono::milliseconds(100);

bool countsAsSigned(const std::string& code)
{
    return code == "0" || code == "160002";
}

// Runs with the run's lock held, so a signOutcomes listener must not take signLock or wait for
// another worker.
void reportOutcome(const AppContext& context, const SignTask& task, const std::string& code, int position,
                   bool skipped, bool resign)
{
    if (context.signOutcomes)
        context.signOutcomes({task.userName, task.forumName, code, position, skipped, resign});
}

// Workers of a run: at least one (so that even an empty run finishes and is
// summed up), at most maximumWorkers, and never more than there are tasks.
int workerCountFor(int threadCount, int taskTotal)
{
    // A threadCount of 100 with 10 tasks becomes 64 and then 10. With no tasks one worker remains;
    // its loop is skipped and it goes straight to finishRun.
    int workers = std::clamp(threadCount, 1, maximumWorkers);
    return std::min(workers, std::max(taskTotal, 1));
}

} // namespace

void startSignWorkers(const AppContextPtr& context)
{
    ProgramState& state = context->state;
    WindowPort& window = *context->window;

    state.taskTotal = static_cast<int>(state.signTasks.size());
    window.setProgressMaximum(state.taskTotal);
    window.setProgressPosition(0);
    state.finishedWorkers = 0;
    state.runThreadCount = workerCountFor(state.settings.threadCount, state.taskTotal);
    state.signLock = std::make_shared<std::mutex>();
    // Nothing joins the workers: each holds the context, so the state outlives them.
    for (int k = 1; k <= state.runThreadCount; ++k)
        std::thread(signWorker, context, k).detach();
}

void signWorker(const AppContextPtr& context, int k)
{
    ProgramState& state = context->state;
    WindowPort& window = *context->window;
    const std::shared_ptr<std::mutex> lock = state.signLock;
    const int workers = state.runThreadCount;
    const int total = state.taskTotal;

    // With 3 workers and 8 tasks, worker 2 takes 2, 5 and 8; no position falls to two workers, so
    // sharing them out needs no lock.
    for (int position = k; position <= total; position += workers) {
        const SignTask& task = state.signTasks[static_cast<size_t>(position - 1)];
        bool skipped = false;
        {
            std::lock_guard guard(*lock);
            if (std::find(state.skipForums.begin(), state.skipForums.end(), task.forumName)
                != state.skipForums.end()) {
                state.skippedForums.push_back(task.forumName);
                skipped = true;
            }
        }
        // Sent outside the lock so that the workers' requests can overlap. A skipped forum gets
        // "0" and so counts as a success.
        const std::string code =
            skipped ? std::string("0") : signForum(context->endpoints, task.bduss, task.forumName);
        {
            std::lock_guard guard(*lock);
            reportOutcome(*context, task, code, position, skipped, false);
            if (countsAsSigned(code)) {
                ++state.successCount;
            } else {
                ++state.failureCount;
                // Both lists grow together under the lock, because finishRun pairs them by index.
                state.failedTasks.push_back(task);
                state.failedTaskPositions.push_back(position);
            }
            window.setProgressLabel(1, "正在签到：[" + task.userName + "]的" + task.forumName + "吧");
            window.setProgressLabel(2, "成功签到：" + std::to_string(state.successCount) + "个");
            window.setProgressLabel(3, "失败签到：" + std::to_string(state.failureCount) + "个");
            window.setProgressPosition(window.progressPosition() + 1);
        }
        std::this_thread::sleep_for(pauseAfterTask);
    }

    std::unique_lock guard(*lock);
    ++state.finishedWorkers;
    if (state.finishedWorkers == state.runThreadCount)
        finishRun(*context);
}

void finishRun(AppContext& context)
{
    ProgramState& state = context.state;
    WindowPort& window = *context.window;

    setStatusText(context, "签到完成");
    std::string failures;
    std::string resigns;
    std::string skips;
    // failures names every first-time failure, resigns those that failed again: if A, B and C
    // failed and only B signs now, resigns lists A and C. successCount keeps its value.
    for (size_t i = 0; i < state.failedTasks.size(); ++i) {
        const SignTask& task = state.failedTasks[i];
        if (i == 0) {
            failures = "\r\n本次签到失败的贴吧有：\r\n";
            resigns = "其中补签失败的有：\r\n";
        }
        failures += "[" + task.forumName + "],";
        setStatusText(context, "正在补签...");
        if (state.settings.retryFailed) {
            const std::string code = signForum(context.endpoints, task.bduss, task.forumName);
            reportOutcome(context, task, code, state.failedTaskPositions[i], false, true);
            if (!countsAsSigned(code))
                resigns += "[" + task.forumName + "],";
        } else {
            resigns.clear();
        }
    }
    for (size_t i = 0; i < state.skippedForums.size(); ++i) {
        if (i == 0)
            skips = "其中已跳过：\r\n";
        skips += "[" + state.skippedForums[i] + "],";
    }
    setStatusText(context, idleStatusText);
    window.beep();
    window.showMessage(formatRunSummary(failures, resigns, skips), runSummaryCaption,
                       MessageIcon::information);

    const auto now = std::chrono::system_clock::now();
    {
        std::lock_guard logGuard(state.signLogLock);
        state.signLog.push_back("\r\n");
        state.signLog.push_back("======!!=====\r\n");
        state.signLog.push_back(formatLogDate(now) + " " + formatLogTime(now) + "成功完成签到一次\r\n");
        state.signLog.push_back("======!!=====\r\n");
    }

    // startSignWorkers does not reset these lists or the success and failure counts, so they must
    // be empty by the time signRunActive turns false.
    state.signTasks.clear();
    state.failedTasks.clear();
    state.failedTaskPositions.clear();
    state.skippedForums.clear();
    state.skipForums.clear();
    state.taskTotal = 0;
    state.successCount = 0;
    state.failureCount = 0;
    window.slideCanvas(SlideDirection::hideProgressPanel);
    // The caller's guard releases the lock; the run's own reference goes now,
    // the workers' copies with their threads.
    state.signLock.reset();
    // Other processes may sign this directory again from now on.
    state.runLock.release();
    // Comes last, with release order: a thread that reads false with acquire order sees the
    // cleared state, and a run it then starts cannot have its run lock released by this one.
    state.signRunActive.store(false, std::memory_order_release);
}

} // namespace dovrane
