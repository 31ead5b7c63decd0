// The command queue: one job at a time, in order; listings give way.

#include "commands/command_queue.h"

#include "http/cancellation.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dovrane::test {
namespace {

using namespace std::chrono_literals;

// What the jobs did, in order, from the queue's thread.
class Journal {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Waits until the job's cancel flag is set, at most five seconds: a stand-in
// for a request that the flag ends.
bool waitForCancel()
{
    return waitUntil([] { return cancelRequested(); }, std::chrono::seconds(5));
}

TEST(CommandQueue, CommandsRunOneAtATimeInOrderOnOneThread)
{
    CommandQueue queue;
    Journal journal;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::set<std::thread::id> threads;
    std::mutex threadsMutex;
    for (int i = 0; i < 20; ++i) {
        queue.submit([&, i] {
            mostInside = std::max(mostInside.load(), ++inside);
            {
                std::lock_guard lock(threadsMutex);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(1ms);
            journal.add(std::to_string(i));
            --inside;
        });
    }
    queue.waitUntilIdle();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(CommandQueue, ANewerListingOfTheSameKeyReplacesTheRunningOne)
{
    CommandQueue queue;
    Journal journal;
    std::atomic<bool> started{false};
    queue.submitListing("list", [&] {
        started = true;
        journal.add(waitForCancel() ? "first stopped" : "first ran out");
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }, 5s));
    queue.submitListing("other", [&] { journal.add("other"); });
    queue.submitListing("list", [&] { journal.add("second"); });
    queue.submitListing("list", [&] { journal.add("third"); });
    queue.waitUntilIdle();
    // The waiting "second" was dropped for "third"; "other" keeps its turn.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first stopped", "other", "third"}));
}

TEST(CommandQueue, ACommandStopsARunningListingWhichRunsAgainAfterIt)
{
    CommandQueue queue;
    Journal journal;
    std::atomic<int> listingRuns{0};
    queue.submitListing("list", [&] {
        if (++listingRuns == 1)
            journal.add(waitForCancel() ? "listing stopped" : "listing ran out");
        else
            journal.add("listing again");
    });
    ASSERT_TRUE(waitUntil([&] { return listingRuns.load() == 1; }, 5s));
    queue.submit([&] { journal.add("command"); });
    queue.waitUntilIdle();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"listing stopped", "command", "listing again"}));
}

TEST(CommandQueue, CommandsGoBeforeWaitingListings)
{
    CommandQueue queue;
    Journal journal;
    std::atomic<bool> release{false};
    queue.submit([&] {
        waitUntil([&] { return release.load(); }, 5s);
        journal.add("first");
    });
    queue.submitListing("list", [&] { journal.add("listing"); });
    queue.submit([&] { journal.add("second"); });
    release = true;
    queue.waitUntilIdle();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first", "second", "listing"}));
}

TEST(CommandQueue, ShutdownStopsTheRunningJobDropsTheRestAndJoins)
{
    Journal journal;
    std::atomic<bool> started{false};
    {
        CommandQueue queue;
        queue.submit([&] {
            started = true;
            journal.add(waitForCancel() ? "stopped" : "ran out");
        });
        queue.submit([&] { journal.add("never"); });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }, 5s));
        const auto begin = std::chrono::steady_clock::now();
        queue.shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
        queue.submit([&] { journal.add("after"); });
        queue.waitUntilIdle();
    }
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"stopped"});
}

} // namespace
} // namespace dovrane::test
