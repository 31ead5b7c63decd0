#include "app/startup_sequence.h"

#include "app/account_load.h"
#include "app/update_check.h"
#include "sign/sign_run.h"
#include "store/local_forum_list.h"
#include "store/settings_file.h"

namespace dovrane {

namespace {

constexpr int compactWidth = 380;
constexpr int compactHeight = 162;
// Right under the login user-name box.
constexpr int accountListLeft = 502;
constexpr int accountListTop = 40;

} // namespace

void runStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window)
{
    ProgramState& state = context->state;
    // A failure shows later, when the list is read; nothing here depends on it.
    (void)ensureDefaultLocalForumList(context->dataDir);
    state.accounts.clear();

    if (state.startupMarker.empty()) {
        loadSettings(*context);
        window->setWindowSize(compactWidth, compactHeight);
        window->setCanvasLeft(0);
        window->moveAccountList(accountListLeft, accountListTop);
        startUpdateCheck(context->endpoints, window);
    }

    loadAccounts(context);
    fillAccountList(*context);

    if (state.settings.autoSign) {
        runOneClickSign(context);
        // In memory only: the settings file keeps it for the next start.
        state.settings.autoSign = false;
        state.startupMarker = "000";
    }
}

} // namespace dovrane
