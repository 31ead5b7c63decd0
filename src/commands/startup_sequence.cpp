#include "commands/startup_sequence.h"

#include "commands/account_load.h"
#include "commands/update_check.h"
#include "store/local_forum_list.h"
#include "store/settings_file.h"

namespace dovrane {

void runStartupSequence(const AppContextPtr& context, ProgramWork& work)
{
    ProgramState& state = context->state;
    // A failure shows later, when the list is read; nothing here depends on it.
    (void)ensureDefaultLocalForumList(context->dataDir);
    replaceAccounts(state, {});

    if (state.startupMarker.empty()) {
        loadSettings(*context);
        submitUpdateCheck(work.commands, context->endpoints, context->events);
    }

    loadAccounts(context, work.commands);
    tellAccountsChanged(*context);

    SignSettings settings = copySettings(state);
    if (settings.autoSign) {
        runOneClickSign(context, work.signRuns);
        // In memory only: the settings file keeps it for the next start.
        settings.autoSign = false;
        replaceSettings(state, settings);
        state.startupMarker = "000";
    }
}

void submitStartupSequence(const AppContextPtr& context, ProgramWork& work, std::function<void()> finished)
{
    work.commands.submit([context, &work, finished = std::move(finished)] {
        runStartupSequence(context, work);
        if (finished)
            finished();
    });
}

} // namespace dovrane
