#pragma once

#include "notify/run_notices.h"
#include "program/app_context.h"

namespace dovrane {

// Where a program's channels, key and history are, and now, as its context
// says; the real services' addresses and the system's certificate authorities.
NotifySetup notifySetupOf(const AppContext& context);

// Whether the account file keeps records under a key not at hand: then a
// save of the channels makes no new key (secret_box.h).
LockedRecords lockedRecordsOf(const AppContext& context);

} // namespace dovrane
