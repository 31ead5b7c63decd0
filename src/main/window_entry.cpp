#include "main/window_entry.h"

#include "program/version.h"
#include "ui/window_program.h"

#include <QApplication>

namespace dovrane {

int runWindowEntry(int argc, char** argv, const std::optional<std::string>& dataDir,
                   const std::optional<std::string>& keyStore)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dovrane"));
    QApplication::setApplicationVersion(QString::fromLatin1(programVersion));
    QApplication::setDesktopFileName(QStringLiteral("io.github.dovrane.Dovrane"));
    return ui::runWindowProgram(ui::windowOptions(dataDir, keyStore));
}

} // namespace dovrane
