#include "forum/account_summary.h"

#include "forum/liked_forums.h"
#include "http/cancellation.h"
#include "text/text_lines.h"

#include <algorithm>

namespace dovrane {

int countForums(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                const std::filesystem::path& localForumFile)
{
    int total = 0;
    const auto localLines = readTextLines(localForumFile);
    for (const AccountEntry& account : accounts) {
        // A locked account signs nothing; every other signs each local forum too.
        if (account.locked)
            continue;
        total += static_cast<int>(localLines.size());
        (void)forEachLikedForumPage(endpoints, account.bduss, [&](const std::string&, const ForumNamesPage& names) {
            // Each forum shows in three links; a page's remainder is dropped at once.
            total += names.matchCount / 3;
            return true;
        });
    }
    return total;
}

void summarizeAccounts(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                       const std::filesystem::path& localForumFile,
                       const std::function<void(const AccountSummary&)>& summary)
{
    AccountSummary counts;
    counts.accounts = static_cast<int>(accounts.size());
    counts.locked = static_cast<int>(std::count_if(accounts.begin(), accounts.end(),
                                                   [](const AccountEntry& account) { return account.locked; }));
    summary(counts);
    const int total = countForums(endpoints, accounts, localForumFile);
    if (cancelRequested())
        return;
    counts.forumsKnown = true;
    counts.forums = total;
    summary(counts);
}

} // namespace dovrane
