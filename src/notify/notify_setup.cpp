#include "notify/notify_setup.h"

#include <algorithm>

namespace dovrane {

NotifySetup notifySetupOf(const AppContext& context)
{
    NotifySetup setup;
    setup.file = {context.dataDir, context.secretKeyFile, context.keyStore};
    setup.dataDir = context.dataDir;
    setup.nowMillis = toUnixMillis(context.clock.now());
    return setup;
}

LockedRecords lockedRecordsOf(const AppContext& context)
{
    const auto& accounts = context.state.accounts;
    return std::any_of(accounts.begin(), accounts.end(), [](const AccountEntry& a) { return a.locked; })
        ? LockedRecords::kept
        : LockedRecords::none;
}

} // namespace dovrane
