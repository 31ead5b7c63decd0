#pragma once

#include "notify/run_report.h"
#include "program/run_outcome.h"

namespace dovrane {

// What the channels hear of a finished run, from the window or the command line.
NotifyRunReport notifyReportOf(const RunOutcome& outcome);

} // namespace dovrane
