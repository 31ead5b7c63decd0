#include "cli/command_line.h"

#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/invocation.h"
#include "cli/terminal_text.h"

#include <string_view>

namespace dovrane::cli {

bool isCommandLineInvocation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return i + 1 < argc;
        if (arg == "--data-dir") {
            ++i;
            continue;
        }
        if (arg == "--key-store" || arg.starts_with("--key-store="))
            return true;
        if (arg == "--json" || arg == "--notify" || arg.empty() || arg[0] != '-' || arg == "-")
            return true;
    }
    return false;
}

int runCommandLine(int argc, char** argv)
{
    const Invocation invocation = parseInvocation(argc, argv);
    if (!invocation.error.empty()) {
        printErr("dovrane：" + invocation.error + "\n用 dovrane help 查看用法。\n");
        return exitNothingToDo;
    }
    if (invocation.version) {
        printOut("dovrane " DOVRANE_VERSION "\n");
        return exitOk;
    }
    if (invocation.help || invocation.command == "help" || invocation.command.empty()) {
        const std::string topic = invocation.command == "help" && !invocation.arguments.empty()
            ? invocation.arguments.front()
            : invocation.command;
        printOut(helpText(topic));
        return exitOk;
    }
    if (invocation.command == "sign")
        return runSignCommand(invocation);
    if (invocation.command == "accounts")
        return runAccountsCommand(invocation);
    if (invocation.command == "key")
        return runKeyCommand(invocation);
    return runForumsCommand(invocation);
}

} // namespace dovrane::cli
