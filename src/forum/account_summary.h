#pragma once

#include "program/account_entry.h"
#include "program/program_events.h"
#include "program/service_config.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace dovrane {

// The forums a run would sign: for every account that is not locked, each
// forum of the local forum list and each forum it follows (counted from the
// liked-forum pages, three name links a forum).
int countForums(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                const std::filesystem::path& localForumFile);

// Sums the accounts up: tells `summary` the account counts at once, then
// again with the forums once they are counted; nothing more when the
// listing is cancelled. Runs on the caller's thread.
void summarizeAccounts(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                       const std::filesystem::path& localForumFile,
                       const std::function<void(const AccountSummary&)>& summary);

} // namespace dovrane
