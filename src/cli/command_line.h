#pragma once

#include <string>

namespace dovrane::cli {

// True when the arguments ask for the command line rather than the window:
// a subcommand (or any other word that is not an option's value), or an
// option only the command line knows (--json, --notify).
bool isCommandLineInvocation(int argc, char** argv);

// Runs the command line's subcommand without any display and gives the
// process's exit status. Creates no QApplication.
int runCommandLine(int argc, char** argv);

// The subcommands in a few lines (UTF-8), for the window entry's --help.
std::string commandLineSummary();

} // namespace dovrane::cli
