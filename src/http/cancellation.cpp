#include "http/cancellation.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

thread_local const std::atomic<bool>* installedFlag = nullptr;

} // namespace

const std::atomic<bool>* currentCancelFlag()
{
    return installedFlag;
}

bool cancelRequested()
{
    return installedFlag && installedFlag->load(std::memory_order_relaxed);
}

ScopedCancelFlag::ScopedCancelFlag(const std::atomic<bool>& flag)
    : previous_(installedFlag)
{
    installedFlag = &flag;
}

ScopedCancelFlag::~ScopedCancelFlag()
{
    installedFlag = previous_;
}

void forEachSideBySide(std::size_t count, int threads, const std::function<void(std::size_t)>& work)
{
    const std::size_t helpers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1)));
    std::atomic<std::size_t> next{0};
    const std::atomic<bool>* asked = currentCancelFlag();
    const std::atomic<bool> never{false};
    const auto runRemaining = [&] {
        const ScopedCancelFlag installed(asked ? *asked : never);
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> started;
    for (std::size_t k = 1; k < helpers; ++k)
        started.emplace_back(runRemaining);
    runRemaining();
    for (std::thread& thread : started)
        thread.join();
}

} // namespace dovrane
