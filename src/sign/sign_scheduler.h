#pragma once

#include "program/account_entry.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dovrane {

// How a run answers the service's "slow down": the account waits, first
// `firstPause`, twice as long at each further refusal up to `longestPause`,
// back to `firstPause` after a sign that went through. A task refused
// `triesPerTask` times, or an account that has waited `waitPerAccount` in
// all, gives up: its tasks count as failed, for that reason.
struct PacingLimits {
    std::chrono::milliseconds firstPause{2000};
    std::chrono::milliseconds longestPause{5 * 60 * 1000};
    int triesPerTask = 10;
    std::chrono::milliseconds waitPerAccount{30 * 60 * 1000};
};

// Hands a run's tasks to its workers in task order, account by account as
// the service lets them: a task of an account that waits stays in the queue
// while other accounts' tasks go on, and comes up again when the wait is
// over. An account the service has once asked to slow down keeps one
// request in flight at a time from then on, so that each of its waits costs
// at most one refused request. Keeps each account's tbs too: fetched once
// when its first task starts, fetched again after a failed sign.
class SignScheduler final {
public:
    using Clock = std::chrono::steady_clock;

    SignScheduler(const std::vector<SignTask>& tasks, PacingLimits limits, const std::atomic<bool>& cancelled);

    struct Turn {
        int position = 0; // from 1
        // The account gave up waiting: count the task as failed, send nothing.
        bool gaveUp = false;
    };
    // The next task to sign; blocks while every task left belongs to an
    // account that waits, or while tasks are in flight that may come back.
    // Nothing when the run is done or cancelled.
    std::optional<Turn> next();

    // What became of a turn's task. For slowDown: the task goes back into
    // the queue unless it or its account has reached a limit, in which case
    // the answer is false and the task counts as failed. The account's new
    // wait, when this answer started one, is given in `pausedFor`.
    bool slowedDown(int position, std::chrono::milliseconds* pausedFor);
    void done(int position, bool signedNow);

    // Wakes every worker that waits (the run was cancelled).
    void wake();

    // The account's tbs: fetched with `fetch` the first time, and again when
    // `stale` is the tbs the caller used and nobody has fetched since.
    std::string tbsFor(const std::string& bduss, const std::function<std::string()>& fetch,
                       const std::string* stale = nullptr);

private:
    struct Account {
        Clock::time_point waitUntil{};
        std::chrono::milliseconds nextPause{0};
        std::chrono::milliseconds waitedInAll{0};
        bool careful = false;
        bool gaveUp = false;
        int inFlight = 0;
        // The tbs, under its own lock: one worker fetches it, the others wait for it.
        std::mutex tbsMutex;
        std::string tbs;
        bool tbsKnown = false;
    };
    struct Pending {
        int position;
        int refusals = 0;
    };
    Account& accountOf(int position);
    bool ready(const Account& account, Clock::time_point now) const;

    const std::vector<SignTask>& tasks_;
    const PacingLimits limits_;
    const std::atomic<bool>& cancelled_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    std::map<int, int> refusalsInFlight_; // position -> refusals so far, for tasks in flight
    int inFlight_ = 0;
    std::map<std::string, std::unique_ptr<Account>> accounts_; // by BDUSS text
};

} // namespace dovrane
