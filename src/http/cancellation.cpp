#include "http/cancellation.h"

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

} // namespace dovrane
