#pragma once

#include "program/account_entry.h"
#include "program/program_events.h"
#include "program/service_config.h"

#include <vector>

namespace dovrane {

// Checks every account's session, several at once, and gives the reports in
// account order; a locked account is not asked about. Returns when all are
// known (each request is bounded by its time limit), or at once when the
// calling thread's work is cancelled (the rest then read unreachable).
std::vector<SessionReport> checkSessions(const ServiceEndpoints& endpoints,
                                         const std::vector<AccountEntry>& accounts);

} // namespace dovrane
