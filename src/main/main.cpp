#include "cli/command_line.h"
#include "cli/invocation.h"
#ifdef DOVRANE_WITH_WINDOWS
#include "main/window_entry.h"
#endif

#include <cstdio>

int main(int argc, char** argv)
{
    // One reading of the words, before anything else: the subcommands, the
    // help and the version need no display.
    const dovrane::cli::Invocation invocation = dovrane::cli::parseInvocation(argc, argv);
    if (!dovrane::cli::opensWindow(invocation))
        return dovrane::cli::runCommandLine(invocation);
#ifdef DOVRANE_WITH_WINDOWS
    return dovrane::runWindowEntry(argc, argv, invocation.dataDir, invocation.keyStore);
#else
    std::fputs("dovrane：这个版本没有窗口，请使用子命令（dovrane help）。\n", stderr);
    return 2;
#endif
}
