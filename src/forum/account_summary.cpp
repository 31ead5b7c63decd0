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

void showAccountSummary(const ServiceEndpoints& endpoints, const std::vector<AccountEntry>& accounts,
                        const std::filesystem::path& localForumFile, WindowPort& window)
{
    const auto locked = std::count_if(accounts.begin(), accounts.end(),
                                      [](const AccountEntry& account) { return account.locked; });
    std::string accountsText = "账号：[" + std::to_string(accounts.size()) + "]个";
    if (locked > 0)
        accountsText += "(" + std::to_string(locked) + "个已锁定)";
    window.setStatusPart(1, accountsText);
    window.setStatusPart(2, "贴吧数：...");
    const int total = countForums(endpoints, accounts, localForumFile);
    if (cancelRequested())
        return;
    window.setStatusPart(2, "贴吧数：[" + std::to_string(total) + "]个");
}

} // namespace dovrane
