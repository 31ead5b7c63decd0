#pragma once

#include "cli/invocation.h"
#include "program/app_context.h"

#include <string>

namespace dovrane::cli {

// Tests point the program at a fake forum service with this variable: every
// host of the service ("127.0.0.1:PORT") at once. Only the command line reads
// it, and only loopback addresses are taken, so it can never send a stored
// token to another machine.
inline constexpr char testEndpointsVariable[] = "DOVRANE_TEST_ENDPOINTS";

// Tests set the program's clock with this variable: milliseconds since 1970
// (UTC) that "now" reads when the command starts, from which it runs on. It
// moves only the times and days the sign history keeps and asks about.
inline constexpr char testNowVariable[] = "DOVRANE_TEST_NOW";

// What a subcommand reads from the data directory before it starts.
enum class DataFiles {
    none, // nothing: the subcommand reads its own file (the history)
    accounts, // the account file
    startup, // as the window's start-up: the default forum list, the settings, the account file
};

// The context of a subcommand: the data directory entered (as the window
// does it: created 0700 when missing, made the working directory), the
// service's endpoints, who hears the events, and the files read, the
// stored accounts into state.accounts. Null when the directory cannot be
// used or a file is there but cannot be read, after saying so on standard
// error: such a file must not be taken for an empty one, or a run would sign
// with default settings or no accounts. A missing file is made as the
// window's start-up makes it.
AppContextPtr openDataDir(const Invocation& invocation, std::shared_ptr<ProgramEvents> events,
                          DataFiles files = DataFiles::accounts);

// The answers of the commands that look accounts up (UTF-8, with the line end).
inline constexpr char noAccountsText[] = "还没有账号。用 dovrane accounts add 账号名 添加一个。\n";
std::string noSuchAccountText(const std::string& utf8Name);

// The endpoints for a value of testEndpointsVariable, or an error text.
struct TestEndpoints {
    ServiceEndpoints endpoints;
    std::string error;
};
TestEndpoints parseTestEndpoints(const std::string& value);

} // namespace dovrane::cli
