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

// The endpoints for a value of testEndpointsVariable, or an error text.
struct TestEndpoints {
    ServiceEndpoints endpoints;
    std::string error;
};
TestEndpoints parseTestEndpoints(const std::string& value);

} // namespace dovrane::cli
