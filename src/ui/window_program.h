#pragma once

#include "state/service_config.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace dovrane::ui {

class MainWindow;

// What the command line asks of the window program.
struct ProgramOptions {
    QString dataDir; // absolute
    // When set, the program only prints this (help, version, or an error
    // when exitStatus is not 0) and ends with exitStatus, before any window.
    bool printOnly = false;
    QString printText;
    int exitStatus = 0;
    // In-process callers (measurements) may point the program elsewhere;
    // the command line cannot.
    std::optional<ServiceEndpoints> endpoints;
};

// Reads --data-dir DIR, --help and --version. Needs no QApplication.
ProgramOptions parseProgramOptions(const QStringList& arguments);

// Prints what parseProgramOptions said to print, in UTF-8, on stdout or stderr.
void printProgramText(const ProgramOptions& options);

// The window program: the data directory, one instance per directory, the
// main window and the event loop. Needs a QApplication. `shown` (for
// measurements) runs once the window is shown. Returns the exit status.
int runWindowProgram(const ProgramOptions& options, const std::function<void(MainWindow&)>& shown = {});

// The program's font: Microsoft YaHei UI where present, else the CJK font of the system.
void applyProgramFont();

} // namespace dovrane::ui
