#pragma once

#include "notify/run_notices.h"

namespace dovrane {

// The notices' texts: Chinese, plain text, a short title. They name accounts
// and forums, never a password, token or tbs.
NoticeTexts noticeTexts();

Notice runReportNotice(const NotifyRunReport& report);
Notice deadSessionNotice(const DeadSessionNews& news);
Notice aliveAgainNotice(const std::string& userName);
Notice digestNotice(const DigestInput& digest);
Notice testNotice();

} // namespace dovrane
