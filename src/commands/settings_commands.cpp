#include "commands/settings_commands.h"

#include "commands/autostart.h"
#include "commands/startup_sequence.h"
#include "commands/account_load.h"
#include "store/account_store.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "text/split_text.h"

#include <algorithm>

namespace dovrane {

const char signLogHeader[] = "Dovrane·签到日志\r\n=====================\r\n";

namespace {

std::string blockedListText(const std::filesystem::path& dataDir)
{
    std::string text;
    for (const std::string& name : readDoNotSignList(dataDir))
        text += name + "\r\n";
    return text;
}

} // namespace

std::vector<AccountChoice> accountChoices(const AppContext& context)
{
    std::vector<AccountChoice> choices;
    for (const AccountEntry& account : copyAccounts(context.state))
        choices.push_back({account.userName, account.locked});
    return choices;
}

SettingsView readSettingsView(const AppContext& context)
{
    SettingsView view;
    view.accounts = accountChoices(context);
    const SignSettings settings = copySettings(context.state);
    view.retryFailed = settings.retryFailed;
    view.autoSign = settings.autoSign;
    view.autoStart = settings.autoStart;
    view.threadCountText = std::to_string(settings.threadCount);
    view.timeLimitText = std::to_string(settings.runTimeLimitMinutes);
    view.localForumFile = settings.localForumFile;
    view.blockedListText = blockedListText(context.dataDir);
    view.signLogText = signLogText(context);
    return view;
}

std::string signLogText(const AppContext& context)
{
    std::string text = signLogHeader;
    std::lock_guard lock(context.state.signLogLock);
    for (const std::string& piece : context.state.signLog)
        text += piece;
    return text;
}

SettingsSaveOutcome saveSettingsForm(AppContext& context, const SettingsForm& form, const AutostartTarget& autostart,
                                     bool autostartConfirmed)
{
    SettingsSaveOutcome outcome;
    if (form.autoStart) {
        if (autostartConfirmed) {
            // An entry that could not be written starts nothing: told, and saved as off.
            outcome.autoStart = registerAutostart(autostart.executable, autostart.dataDir, autostart.directory);
            outcome.autostartFailed = !outcome.autoStart;
        } else {
            (void)removeAutostart(autostart.directory);
        }
    }
    // Anything below one would start no worker: one is used instead.
    int threadCount = parseSettingInteger(form.threadCountText);
    if (threadCount < 1) {
        outcome.threadCountRefused = true;
        threadCount = 1;
    }
    outcome.settingsSaved = saveSettings(context.dataDir, outcome.autoStart, form.retryFailed, form.autoSign,
                                         threadCount, form.localForumFile,
                                         form.timeLimitText.empty()
                                             ? copySettings(context.state).runTimeLimitMinutes
                                             : std::max(0, parseSettingInteger(form.timeLimitText)));
    if (outcome.settingsSaved)
        loadSettings(context);

    outcome.blockedListSaved = writeDoNotSignList(context.dataDir, splitText(form.blockedListText, "\r\n"));
    outcome.blockedListText = outcome.blockedListSaved ? blockedListText(context.dataDir) : form.blockedListText;
    return outcome;
}

bool deleteAccountCommand(const AppContextPtr& context, const std::string& userName, ProgramWork& work,
                          AccountSaveFailure* failure)
{
    const bool deleted = deleteAccount(*context, userName, failure);
    tellKeyNotices(*context);
    runStartupSequence(context, work);
    submitAccountSummary(context, work.commands);
    return deleted;
}

bool cancelAutostartCommand(const std::filesystem::path& autostartDirectory)
{
    return removeAutostart(autostartDirectory);
}

std::string clearSignLog(AppContext& context)
{
    std::lock_guard lock(context.state.signLogLock);
    context.state.signLog.clear();
    return signLogHeader;
}

} // namespace dovrane
