#pragma once

#include "cli/invocation.h"

namespace dovrane::cli {

// The subcommands; each returns the process's exit status.
int runSignCommand(const Invocation& invocation);
int runAccountsCommand(const Invocation& invocation);
int runForumsCommand(const Invocation& invocation);
int runKeyCommand(const Invocation& invocation);
int runHistoryCommand(const Invocation& invocation);
int runNotifyCommand(const Invocation& invocation);

// Exit statuses shared by the subcommands.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitNothingToDo = 2; // also bad usage and unusable files
inline constexpr int exitUnreachable = 3;
inline constexpr int exitBusy = 4; // another run signs this data directory now

} // namespace dovrane::cli
