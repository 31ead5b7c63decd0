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
// The pace an account keeps: a bucket of `burst` signs, full at the start,
// refilled at `perSecond`; each sign takes one.
struct AccountPace {
    double perSecond = 0;
    double burst = 0;
};

struct PacingLimits {
    std::chrono::milliseconds firstPause{2000};
    std::chrono::milliseconds longestPause{5 * 60 * 1000};
    int triesPerTask = 10;
    std::chrono::milliseconds waitPerAccount{30 * 60 * 1000};
    // The service answered busy: the task waits this long, at most this often.
    std::chrono::milliseconds busyPause{3000};
    int busyTriesPerTask = 3;
    // What earlier runs learnt, by user name (GBK): these accounts start at
    // their pace instead of as fast as the workers go.
    std::map<std::string, AccountPace> learnedPaces;
};

// How a learnt pace moves: up by these steps after a run that kept to it
// without a refusal, down by the factor at each refusal.
inline constexpr double paceIncreasePerSecond = 0.1;
inline constexpr double paceIncreaseBurst = 1;
inline constexpr double paceDecreaseFactor = 0.7;
// Once measured in a run, the rest of the run goes this much faster than
// measured, so that the measure is taken again over a longer span.
inline constexpr double paceProbe = 1.05;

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
    // The service is busy: the task comes up again after a pause unless it
    // has been tried busyTriesPerTask times (false: count it as failed).
    bool busy(int position);
    // No forum of the task's account can be signed now: its tasks still in
    // the queue are taken out and returned (positions, in task order); none
    // of them is handed out any more.
    std::vector<int> stopAccount(int position);

    // The paces to keep for the next run, by user name: measured in this run,
    // or the learnt ones moved up or down. Accounts this run learnt nothing
    // about are left out. Call after the run.
    std::map<std::string, AccountPace> paces() const;

    // Wakes every worker that waits (the run was cancelled).
    void wake();

    // The account's tbs: fetched with `fetch` the first time, and again when
    // `stale` is the tbs the caller used and nobody has fetched since.
    std::string tbsFor(const std::string& bduss, const std::function<std::string()>& fetch,
                       const std::string* stale = nullptr);

private:
    // The account's own bucket of signs.
    struct Bucket {
        double perSecond = 0;
        double capacity = 1;
        double tokens = 0;
        Clock::time_point refilledAt{};
        void refill(Clock::time_point now);
        // When a sign is next to be had.
        Clock::time_point nextSignAt() const;
    };
    struct Account {
        std::string userName;
        Clock::time_point waitUntil{};
        std::chrono::milliseconds nextPause{0};
        std::chrono::milliseconds waitedInAll{0};
        bool careful = false;
        bool gaveUp = false;
        bool stopped = false;
        int inFlight = 0;
        std::optional<Bucket> bucket;
        bool learnt = false; // the bucket came from an earlier run
        bool keptToPace = false; // a sign had to wait for the bucket
        int refusals = 0;
        // For measuring the pace: when the first sign went out, the signs the
        // service took, and how many it had taken at the first refusal.
        std::optional<Clock::time_point> firstSignAt;
        int accepted = 0;
        std::optional<Clock::time_point> firstRefusalAt;
        int acceptedAtFirstRefusal = 0;
        std::optional<AccountPace> measured;
        // The tbs, under its own lock: one worker fetches it, the others wait for it.
        std::mutex tbsMutex;
        std::string tbs;
        bool tbsKnown = false;
    };
    struct Pending {
        int position;
        int refusals = 0;
        int busyTries = 0;
        Clock::time_point notBefore{};
    };
    struct InFlight {
        int refusals = 0;
        int busyTries = 0;
        Clock::time_point sentAt{};
    };
    // Counts a sign the service took (not refused).
    void countAccepted(Account& account, const InFlight& was);
    Account& accountOf(int position);
    bool ready(Account& account, Clock::time_point now);
    // When the account may sign next, if it waits.
    std::optional<Clock::time_point> readyAt(const Account& account, Clock::time_point now) const;
    void requeue(Pending pending);
    void measurePace(Account& account, Clock::time_point now);

    const std::vector<SignTask>& tasks_;
    const PacingLimits limits_;
    const std::atomic<bool>& cancelled_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    std::map<int, InFlight> inFlightTasks_; // by position: refusals and busy answers so far
    int inFlight_ = 0;
    std::map<std::string, std::unique_ptr<Account>> accounts_; // by BDUSS text
};

} // namespace dovrane
