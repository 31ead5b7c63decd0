#include "ui/single_instance.h"

#include <QDir>

namespace dovrane::ui {

SingleInstance::SingleInstance(const QString& dataDir)
    : lock_(std::make_unique<QLockFile>(QDir(dataDir).filePath(QStringLiteral("dovrane-window.lock"))))
{
    // Only a dead owner makes a lock stale, never its age: a window may stay open for weeks.
    lock_->setStaleLockTime(0);
    acquired_ = lock_->tryLock(0);
}

} // namespace dovrane::ui
