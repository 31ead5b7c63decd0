#include "main/window_entry.h"

#include "program/version.h"
#include "ui/window_program.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace dovrane {
namespace {

// Written by the signal handler (write is safe there), read on the window's thread.
int stopPipe[2] = {-1, -1};

extern "C" void noteStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    errno = savedErrno;
}

// A logout or the service manager (SIGTERM), a closed terminal (SIGHUP) and
// Ctrl-C (SIGINT) close the window as the user would: its work is stopped
// and joined and every file is written whole before the process ends,
// instead of the process dying in the middle of a run or a write.
void closeOnStopSignals(QApplication& application)
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char bytes[16];
        while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        // Boxes and dialogs close first, so that no event loop of theirs keeps running.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

int runWindowEntry(int argc, char** argv, const std::optional<std::string>& dataDir,
                   const std::optional<std::string>& keyStore)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dovrane"));
    QApplication::setApplicationVersion(QString::fromLatin1(programVersion));
    QApplication::setDesktopFileName(QStringLiteral("io.github.dovrane.Dovrane"));
    closeOnStopSignals(application);
    return ui::runWindowProgram(ui::windowOptions(dataDir, keyStore));
}

} // namespace dovrane
