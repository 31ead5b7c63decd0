#pragma once

#include "cli/sign_results.h"
#include "program/run_outcome.h"
#include "notify/run_notices.h"
#include "program/app_context.h"

#include <string>
#include <vector>

namespace dovrane::cli {

// Tests point the services with fixed addresses (ntfy's public server,
// Telegram, PushPlus, ServerChan) at a local receiver with this variable
// ("127.0.0.1:PORT", loopback only, like the forum service's).
inline constexpr char testNotifyEndpointsVariable[] = "DOVRANE_TEST_NOTIFY_ENDPOINTS";
// ... and make a test certificate authority trusted besides the system's
// (a file of PEM certificates).
inline constexpr char testCaFileVariable[] = "DOVRANE_TEST_CA_FILE";

// The notification setup of a command: the context's, with the test
// variables applied. Empty error, or why the variables cannot be used (UTF-8).
struct CliNotifySetup {
    NotifySetup setup;
    std::string error;
};
CliNotifySetup cliNotifySetup(const AppContext& context);

// Sends the run's notices (after the run released the data directory) and
// says on standard error which channels failed and why. Never changes the
// run's exit status.
NotifyOutcome notifyAfterSign(const AppContext& context, const RunOutcome& run);

// The "notified" member for the --json object: `"notified":[...]` (UTF-8).
std::string notifiedJson(const NotifyOutcome& outcome);

// The JSON object with the member added before its closing brace.
std::string withNotified(const std::string& jsonLine, const NotifyOutcome& outcome);

} // namespace dovrane::cli
