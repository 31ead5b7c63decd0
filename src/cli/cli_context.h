#pragma once

#include "cli/invocation.h"
#include "state/app_context.h"

#include <string>

namespace dovrane::cli {

// Tests point the program at a fake forum service with this variable: every
// host of the service ("127.0.0.1:PORT") at once. Only the command line reads
// it, and only loopback addresses are taken, so it can never send a stored
// token to another machine.
inline constexpr char testEndpointsVariable[] = "DOVRANE_TEST_ENDPOINTS";

struct PreparedContext {
    AppContextPtr context; // null when error is set
    std::string error; // UTF-8, for the user
};

// The context of a subcommand: the data directory entered (as the window
// does it: created 0700 when missing, made the working directory), the
// service's endpoints, the given window port.
PreparedContext prepareContext(const Invocation& invocation, std::shared_ptr<WindowPort> window);

// Whether a file of the data directory can be read or is simply not there
// yet (its load makes it, as the window's does). A file that exists but
// cannot be read must not be taken for an empty one: says so on standard
// error (what: "账号文件", "设置文件") and gives false.
bool checkDataFile(const AppContext& context, const char* fileName, const char* what);

// The endpoints for a value of testEndpointsVariable, or an error text.
struct TestEndpoints {
    ServiceEndpoints endpoints;
    std::string error;
};
TestEndpoints parseTestEndpoints(const std::string& value);

} // namespace dovrane::cli
