#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace dovrane::ui {

// One window program per data directory: a second one would sign every
// forum twice and race on the files. The lock of a process that died is
// taken over.
class SingleInstance {
public:
    explicit SingleInstance(const QString& dataDir);
    // True when this process now holds the directory.
    bool acquired() const { return acquired_; }
    // When not acquired: true when another live process holds it, false when
    // the lock file could not be made at all (a directory that cannot be written).
    bool heldByAnother() const { return lock_->error() == QLockFile::LockFailedError; }

private:
    std::unique_ptr<QLockFile> lock_;
    bool acquired_ = false;
};

} // namespace dovrane::ui
