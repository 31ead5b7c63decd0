#include "ui/single_instance.h"

#include <QDir>

namespace dovrane::ui {

SingleInstance::SingleInstance(const QString& dataDir)
    : result_(lock_.tryAcquire(QDir(dataDir).filePath(QStringLiteral("dovrane-window.lock")).toStdString()))
{
}

} // namespace dovrane::ui
