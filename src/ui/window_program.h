#pragma once

#include "program/service_config.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace dovrane::ui {

class MainWindow;

// What the window program runs on.
struct ProgramOptions {
    QString dataDir; // absolute
    std::optional<std::string> keyStore; // --key-store: "file" or "keyring"
    // In-process callers (measurements) may point the program elsewhere;
    // the command line cannot.
    std::optional<ServiceEndpoints> endpoints;
};

// The options for the data directory named with --data-dir, or the default
// one, made absolute, and the key store named with --key-store. Needs no
// QApplication.
ProgramOptions windowOptions(const std::optional<std::string>& dataDir,
                             const std::optional<std::string>& keyStore = std::nullopt);

// The window program: the data directory, one instance per directory, the
// main window and the event loop. Needs a QApplication. `shown` (for
// measurements) runs once the window is shown. Returns the exit status.
int runWindowProgram(const ProgramOptions& options, const std::function<void(MainWindow&)>& shown = {});

// The program's font: Microsoft YaHei UI where present, else the CJK font of the system.
void applyProgramFont();

// Qt's own texts (OK, Yes, No, Cancel, the edit menus) in Chinese like the
// program's, from Qt's translations where they are installed; true when
// they were found. Needs a QApplication.
bool applyProgramLanguage();

// The program's icon on every window (the desktop's icon theme first).
void applyProgramIcon();

} // namespace dovrane::ui
