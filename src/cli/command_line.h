#pragma once

#include "cli/invocation.h"

namespace dovrane::cli {

// Runs what the words ask of the command line (a subcommand, the help, the
// version, or the message for words that are wrong) without any display and
// gives the process's exit status. Creates no QApplication.
int runCommandLine(const Invocation& invocation);

} // namespace dovrane::cli
