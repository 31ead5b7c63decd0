#include "cli/interrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>

namespace dovrane::cli {
namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int signalNumber)
{
    caughtSignal.store(signalNumber);
}

struct WorkState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

} // namespace

void installInterruptHandlers()
{
    struct sigaction action { };
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal()
{
    return caughtSignal.load();
}

int interruptedStatus()
{
    return 128 + caughtSignal.load();
}

bool runInterruptibly(std::function<void()> work)
{
    auto state = std::make_shared<WorkState>();
    sigset_t stopSignals;
    sigset_t previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    std::thread([state, work = std::move(work)] {
        work();
        std::lock_guard guard(state->mutex);
        state->done = true;
        state->finished.notify_all();
    }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // A signal handler cannot wake a condition variable safely, so the wait
    // looks at the signal flag every few milliseconds.
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (interruptSignal() != 0)
            return false;
        state->finished.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace dovrane::cli
