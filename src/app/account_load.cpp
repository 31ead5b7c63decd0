#include "app/account_load.h"

#include "forum/account_summary.h"
#include "forum/session_check.h"
#include "store/account_store.h"

namespace dovrane {

void loadAccounts(const AppContextPtr& contextPtr)
{
    AppContext& context = *contextPtr;
    StoredAccounts stored = readAccountFile(context);
    if (!stored.fileHadContent)
        return;

    bool anyUnreachable = false;
    for (AccountEntry& entry : stored.accounts) {
        context.state.accounts.push_back(std::move(entry));
        // Check a copy: window events served while the page loads may reload the list.
        const AccountEntry account = context.state.accounts.back();
        switch (checkSession(context.endpoints, account)) {
        case SessionStatus::valid:
            break;
        case SessionStatus::expired:
            if (context.window)
                context.window->showMessage(account.userName + "BDUSS失效！请重新登陆！", "信息：",
                                            MessageIcon::none);
            break;
        case SessionStatus::unreachable:
            // Without a network every account would get its own box; one line says it.
            anyUnreachable = true;
            break;
        }
    }
    if (anyUnreachable && context.window)
        context.window->setStatusPart(0, "网络异常，未能检查登录状态");
    startAccountSummary(contextPtr);
}

} // namespace dovrane
