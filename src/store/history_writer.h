#pragma once

#include "store/sign_history.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dovrane {

// Writes one run's attempts into the history on a thread of its own, in
// small batches: add() only queues, so whoever reports an attempt (a sign
// worker holding its run's lock) never waits for the disk. Every batch is
// committed as it is written, so a run that is killed keeps what it wrote.
class HistoryWriter final {
public:
    // Told once when the history stops taking attempts (damaged, locked for
    // too long, the disk full); a damaged file is then moved aside. Called
    // on the writer's thread.
    using ProblemSink = std::function<void(const HistoryProblem&)>;
    // Opens a new history in place of a damaged one that was moved aside,
    // with the run begun in it; null when it cannot.
    using Reopen = std::function<std::unique_ptr<SignHistory>(std::int64_t& run)>;

    // With reopen, a history found damaged is moved aside and the attempts go
    // on into a new one (told once, startedAnew set).
    HistoryWriter(std::unique_ptr<SignHistory> history, std::int64_t run, std::filesystem::path dataDir,
                  ProblemSink told, Reopen reopen = {});
    ~HistoryWriter(); // close()
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Any thread; returns at once.
    void add(HistoryAttempt attempt);
    // Records what the run's log entry says it did, after its attempts.
    void setOutcome(std::string outcome);
    // Returns when every attempt added before the call is written or given up.
    void flush();
    // Writes what is queued and ends the thread; later attempts are dropped.
    void close();

private:
    void loop();
    // Writes the pending attempts; false when the history gave up.
    void write(std::vector<HistoryAttempt>& pending, bool closing);

    std::unique_ptr<SignHistory> history_; // the writer's thread alone uses it
    std::int64_t run_;
    const std::filesystem::path dataDir_;
    ProblemSink told_;
    Reopen reopen_;
    int busyTries_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HistoryAttempt> queued_;
    std::optional<std::string> outcome_;
    std::uint64_t added_ = 0;
    std::uint64_t settled_ = 0; // written or given up
    bool closing_ = false;
    bool givenUp_ = false;
    std::thread thread_;
};

} // namespace dovrane
