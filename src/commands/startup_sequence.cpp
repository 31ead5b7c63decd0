#include "commands/startup_sequence.h"

#include "commands/account_load.h"
#include "commands/update_check.h"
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

void runStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                        ProgramWork& work, StartupRun run)
{
    ProgramState& state = context->state;
    // A failure shows later, when the list is read; nothing here depends on it.
    (void)ensureDefaultLocalForumList(context->dataDir);
    replaceAccounts(state, {});

    if (state.startupMarker.empty()) {
        loadSettings(*context);
        if (run == StartupRun::start) {
            window->setWindowSize(compactWidth, compactHeight);
            window->setCanvasLeft(0);
            window->moveAccountList(accountListLeft, accountListTop);
        }
        submitUpdateCheck(work.commands, context->endpoints, window);
    }

    loadAccounts(context, work.commands);
    fillAccountList(*context);

    SignSettings settings = copySettings(state);
    if (settings.autoSign) {
        runOneClickSign(context, work.signRuns);
        // In memory only: the settings file keeps it for the next start.
        settings.autoSign = false;
        replaceSettings(state, settings);
        state.startupMarker = "000";
    }
}

void submitStartupSequence(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                           ProgramWork& work, std::function<void()> finished)
{
    work.commands.submit([context, window, &work, finished = std::move(finished)] {
        runStartupSequence(context, window, work);
        if (finished)
            finished();
    });
}

} // namespace dovrane
