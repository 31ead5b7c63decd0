#pragma once

#include "program/run_lock.h"

#include <QString>

namespace dovrane::ui {

// One window program per data directory: a second one would sign every
// forum twice and race on the files. It is the same kind of advisory lock as
// the sign run's, on a file of its own, so the kernel drops it with a process
// that dies.
class SingleInstance {
public:
    explicit SingleInstance(const QString& dataDir);
    // True when this process now holds the directory.
    bool acquired() const { return result_ == RunLock::Result::acquired; }
    // When not acquired: true when another process holds it, false when the
    // lock file could not be made at all (a directory that cannot be written).
    bool heldByAnother() const { return result_ == RunLock::Result::heldElsewhere; }

private:
    RunLock lock_;
    RunLock::Result result_;
};

} // namespace dovrane::ui
