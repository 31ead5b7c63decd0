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

private:
    std::unique_ptr<QLockFile> lock_;
    bool acquired_ = false;
};

} // namespace dovrane::ui
