#pragma once

#include "program/account_entry.h"
#include "program/service_config.h"
#include "program/window_port.h"

#include <filesystem>
#include <vector>

namespace dovrane {

// Forums of all accounts: every line of the local forum list once per account,
// plus a third of each liked-forum page's raw name matches (truncated per page).
// Locked accounts are signed nowhere and count nothing.
int countForums(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                const std::filesystem::path& localForumFile);

// Writes status bar parts 1 and 2 for the given accounts, part 1 with how many
// of them are locked, if any; runs on its caller's thread. A count cut short
// by the thread's cancel flag is not shown.
void showAccountSummary(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                        const std::filesystem::path& localForumFile, WindowPort& window);

} // namespace dovrane
