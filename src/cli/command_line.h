#pragma once

namespace dovrane::cli {

// True when the arguments ask for the command line rather than the window:
// a subcommand (or any other word that is not an option's value), or an
// option only the command line knows (--json, --notify, --key-store).
bool isCommandLineInvocation(int argc, char** argv);

// Runs the command line's subcommand without any display and gives the
// process's exit status. Creates no QApplication. A stop signal ends the
// process under running workers and requests: main has called
// keepLibrariesUntilProcessEnd before.
int runCommandLine(int argc, char** argv);

} // namespace dovrane::cli
