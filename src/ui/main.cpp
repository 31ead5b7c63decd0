#include "cli/command_line.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    if (dovrane::cli::isCommandLineInvocation(argc, argv))
        return dovrane::cli::runCommandLine(argc, argv);
    QApplication application(argc, argv);
    QTextStream(stdout) << QStringLiteral("Dovrane: the core is built; the main window is not there yet.\n");
    return 0;
}
