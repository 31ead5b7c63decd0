#include "cli/command_line.h"

#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/invocation.h"
#include "cli/terminal_text.h"
#include "program/version.h"

#include <string>

namespace dovrane::cli {

int runCommandLine(const Invocation& invocation)
{
    if (!invocation.error.empty()) {
        printErr("dovrane：" + invocation.error + "\n用 dovrane help 查看用法。\n");
        return exitNothingToDo;
    }
    if (invocation.version) {
        printOut(std::string("dovrane ") + programVersion + "\n");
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
    if (invocation.command == "history")
        return runHistoryCommand(invocation);
    if (invocation.command == "notify")
        return runNotifyCommand(invocation);
    return runForumsCommand(invocation);
}

} // namespace dovrane::cli
