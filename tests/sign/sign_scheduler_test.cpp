// The scheduler's pace on its own, against a service stand-in in the test:
// a bucket of signs per account like the real service's, checked at the
// moment each turn is handed out.

#include "sign/sign_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<SignTask> tasksOf(const std::string& user, int count)
{
    std::vector<SignTask> tasks;
    for (int i = 1; i <= count; ++i)
        tasks.push_back({user + std::to_string(i), "BDUSS=" + user, user});
    return tasks;
}

// The service's side: `burst` signs, refilled at `perSecond`; a sign it
// cannot take is refused.
class ServiceBucket {
public:
    ServiceBucket(double perSecond, double burst)
        : perSecond_(perSecond)
        , burst_(burst)
        , tokens_(burst)
        , at_(Clock::now())
    {
    }
    bool take()
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        tokens_ = std::min(burst_, tokens_ + perSecond_ * std::chrono::duration<double>(now - at_).count());
        at_ = now;
        if (tokens_ < 1) {
            ++refused_;
            return false;
        }
        tokens_ -= 1;
        return true;
    }
    int refused() const { return refused_; }

private:
    std::mutex mutex_;
    const double perSecond_;
    const double burst_;
    double tokens_;
    Clock::time_point at_;
    int refused_ = 0;
};

struct RunResult {
    double seconds = 0;
    int refused = 0;
    int signedCount = 0;
};

// Workers as the run has them: each takes a turn, "sends" it (the bucket
// decides at once, the reply takes `latency`), and reports.
RunResult runAgainst(ServiceBucket& service, SignScheduler& scheduler, int workers, std::chrono::milliseconds latency)
{
    std::atomic<int> signedCount{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back([&] {
            while (const auto turn = scheduler.next()) {
                if (turn->gaveUp) {
                    scheduler.done(turn->position, false);
                    continue;
                }
                const bool taken = service.take();
                std::this_thread::sleep_for(latency);
                if (taken) {
                    ++signedCount;
                    scheduler.done(turn->position, true);
                } else {
                    scheduler.slowedDown(turn->position, nullptr);
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return {std::chrono::duration<double>(Clock::now() - start).count(), service.refused(), signedCount.load()};
}

TEST(SignSchedulerPace, ALearntPaceSpendsItsBurstThenSpacesTheSignsEvenly)
{
    const std::vector<SignTask> tasks = tasksOf("a", 25);
    const std::atomic<bool> cancelled{false};
    PacingLimits limits;
    limits.learnedPaces["a"] = {20, 5};
    SignScheduler scheduler(tasks, limits, cancelled);
    std::vector<double> handedOutAt;
    const auto start = Clock::now();
    while (const auto turn = scheduler.next()) {
        handedOutAt.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        scheduler.done(turn->position, true);
    }
    ASSERT_EQ(handedOutAt.size(), 25u);
    EXPECT_LT(handedOutAt[4], 0.03) << "the burst goes at once";
    // Never ahead of the bucket: by time t at most 5 + 20 t signs.
    for (std::size_t i = 0; i < handedOutAt.size(); ++i)
        EXPECT_GE(handedOutAt[i] + 0.002, (static_cast<double>(i) + 1 - 5) / 20) << i;
    EXPECT_NEAR(handedOutAt.back(), 1.0, 0.15);
    // Kept to the pace without a refusal: a little faster next time.
    const auto paces = scheduler.paces();
    ASSERT_TRUE(paces.contains("a"));
    EXPECT_DOUBLE_EQ(paces.at("a").perSecond, 20 + paceIncreasePerSecond);
    EXPECT_DOUBLE_EQ(paces.at("a").burst, 5 + paceIncreaseBurst);
}

TEST(SignSchedulerPace, TheFirstRunMeasuresThePaceAndTheNextMeetsNoRefusal)
{
    constexpr double rate = 20;
    constexpr double burst = 10;
    PacingLimits limits;
    limits.firstPause = 300ms; // shorter than the service takes to fill its bucket
    const std::atomic<bool> cancelled{false};
    const std::vector<SignTask> tasks = tasksOf("a", 60);

    ServiceBucket first(rate, burst);
    SignScheduler firstRun(tasks, limits, cancelled);
    const RunResult one = runAgainst(first, firstRun, 6, 5ms);
    EXPECT_EQ(one.signedCount, 60);
    const auto measured = firstRun.paces();
    if (measured.contains("a"))
        std::printf("measured %.2f/s burst %.2f, first run %.2f s, refused %d\n", measured.at("a").perSecond,
                    measured.at("a").burst, one.seconds, one.refused);
    ASSERT_TRUE(measured.contains("a")) << "two refusals with signs between them measure the pace";
    EXPECT_GT(measured.at("a").perSecond, rate * 0.7);
    EXPECT_LE(measured.at("a").perSecond, rate);
    EXPECT_GT(measured.at("a").burst, burst * 0.6);
    EXPECT_LE(measured.at("a").burst, burst);
    // After the pace is measured, no refusal but those of signs already in flight.
    EXPECT_LE(one.refused, 6 + 1 + 2) << "the first refusals, then hardly any";

    // The next run starts at that pace against a full bucket: no refusal.
    limits.learnedPaces = measured;
    ServiceBucket second(rate, burst);
    SignScheduler secondRun(tasks, limits, cancelled);
    const RunResult two = runAgainst(second, secondRun, 6, 5ms);
    EXPECT_EQ(two.signedCount, 60);
    EXPECT_EQ(two.refused, 0);
    std::printf("second run %.2f s\n", two.seconds);
}

TEST(SignSchedulerPace, ARefusalAtALearntPaceLowersIt)
{
    PacingLimits limits;
    limits.learnedPaces["a"] = {40, 10}; // twice what the service lets through
    const std::atomic<bool> cancelled{false};
    const std::vector<SignTask> tasks = tasksOf("a", 40);
    ServiceBucket service(20, 5);
    SignScheduler scheduler(tasks, limits, cancelled);
    const RunResult result = runAgainst(service, scheduler, 4, 2ms);
    EXPECT_EQ(result.signedCount, 40);
    EXPECT_GT(result.refused, 0);
    const auto paces = scheduler.paces();
    ASSERT_TRUE(paces.contains("a"));
    EXPECT_LT(paces.at("a").perSecond, 40 * paceDecreaseFactor + 1e-9);
    EXPECT_LT(paces.at("a").burst, 10);
}

TEST(SignSchedulerAnswers, AStoppedAccountHandsOutNothingMoreAndOthersGoOn)
{
    std::vector<SignTask> tasks = tasksOf("a", 4);
    for (const SignTask& task : tasksOf("b", 3))
        tasks.push_back(task);
    const std::atomic<bool> cancelled{false};
    SignScheduler scheduler(tasks, {}, cancelled);
    const auto first = scheduler.next();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->position, 1);
    EXPECT_THAT(scheduler.stopAccount(1), ::testing::ElementsAre(2, 3, 4));
    scheduler.done(1, false);
    std::vector<int> rest;
    while (const auto turn = scheduler.next()) {
        rest.push_back(turn->position);
        scheduler.done(turn->position, true);
    }
    EXPECT_THAT(rest, ::testing::ElementsAre(5, 6, 7));
}

TEST(SignSchedulerAnswers, ABusyTaskComesBackAfterThePauseAFewTimesAtMost)
{
    const std::vector<SignTask> tasks = tasksOf("a", 2);
    PacingLimits limits;
    limits.busyPause = 200ms;
    limits.busyTriesPerTask = 3;
    const std::atomic<bool> cancelled{false};
    SignScheduler scheduler(tasks, limits, cancelled);
    std::vector<std::pair<int, double>> turns;
    int busyAnswers = 0;
    const auto start = Clock::now();
    while (const auto turn = scheduler.next()) {
        turns.emplace_back(turn->position, std::chrono::duration<double>(Clock::now() - start).count());
        if (turn->position == 1) {
            const bool again = scheduler.busy(1);
            EXPECT_EQ(again, ++busyAnswers < 3);
        } else {
            scheduler.done(turn->position, true);
        }
    }
    // Task 1 three times, 200 ms apart; task 2 does not wait for it.
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].first, 1);
    EXPECT_EQ(turns[1].first, 2);
    EXPECT_LT(turns[1].second, 0.1);
    EXPECT_EQ(turns[2].first, 1);
    EXPECT_GE(turns[2].second, 0.19);
    EXPECT_GE(turns[3].second - turns[2].second, 0.19);
}

} // namespace
} // namespace dovrane
