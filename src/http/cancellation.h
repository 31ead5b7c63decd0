#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace dovrane {

// Every thread the program starts for work that may wait on the network
// (the command queue, sign workers, a run's coordinator) installs the flag
// that stops that work. fetchPage hands the calling thread's flag to its
// transfer, so setting it ends a request in flight within a few tens of
// milliseconds and makes every later request of that thread return at once.

// The calling thread's flag, or null.
const std::atomic<bool>* currentCancelFlag();

// True when the calling thread's flag is set.
bool cancelRequested();

// Installs a flag for the calling thread for the life of the object.
class ScopedCancelFlag final {
public:
    explicit ScopedCancelFlag(const std::atomic<bool>& flag);
    ~ScopedCancelFlag();
    ScopedCancelFlag(const ScopedCancelFlag&) = delete;
    ScopedCancelFlag& operator=(const ScopedCancelFlag&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Runs work(0) to work(count - 1), at most `threads` at a time (the calling
// thread among them), and returns when all are done. The helper threads
// carry the calling thread's cancel flag.
void forEachSideBySide(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

} // namespace dovrane
