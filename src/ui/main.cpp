#include "cli/command_line.h"
#include "ui/window_program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Subcommands need no display: they run before any QApplication exists.
    if (dovrane::cli::isCommandLineInvocation(argc, argv))
        return dovrane::cli::runCommandLine(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Help and version need no display.
    const dovrane::ui::ProgramOptions options = dovrane::ui::parseProgramOptions(arguments);
    if (options.printOnly) {
        dovrane::ui::printProgramText(options);
        return options.exitStatus;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dovrane"));
    QApplication::setApplicationVersion(QStringLiteral(DOVRANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.dovrane.Dovrane"));
    return dovrane::ui::runWindowProgram(options);
}
