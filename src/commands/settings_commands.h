#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"
#include "store/account_store.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dovrane {

// One entry of the settings window's account box.
struct AccountChoice {
    std::string userName;
    bool locked = false;
};

std::vector<AccountChoice> accountChoices(const AppContext& context);

// What the settings window shows when it opens, read anew each time.
struct SettingsView {
    std::vector<AccountChoice> accounts;
    bool retryFailed = false;
    bool autoSign = false;
    bool autoStart = false;
    std::string threadCountText;
    std::string timeLimitText; // a run's time limit in minutes; "0": none
    std::string localForumFile;
    std::string blockedListText; // every name followed by CR LF
    std::string signLogText; // the log's header, then its pieces
};

SettingsView readSettingsView(const AppContext& context);

// The settings window's boxes as the user left them. Lines of the blocked
// list end in CR LF.
struct SettingsForm {
    bool retryFailed = false;
    bool autoSign = false;
    bool autoStart = false;
    std::string threadCountText;
    // Empty keeps the limit as it is; anything below zero counts as none.
    std::string timeLimitText;
    std::string localForumFile;
    std::string blockedListText;
};

// Where a start with the session starts the program.
struct AutostartTarget {
    std::filesystem::path executable;
    std::filesystem::path dataDir;
    std::filesystem::path directory; // of the autostart entries
};

// What "保存设置" did, in the order the window tells it.
struct SettingsSaveOutcome {
    // The start with the session was confirmed but its entry could not be written.
    bool autostartFailed = false;
    // The thread count typed was below one: one was saved instead.
    bool threadCountRefused = false;
    bool settingsSaved = false;
    bool blockedListSaved = false;
    // Whether the start with the session is on after the save: off when the
    // user said no or the entry could not be written.
    bool autoStart = false;
    // The blocked list to show: read back when it was saved, the user's
    // own text when it was not.
    std::string blockedListText;
};

// "保存设置": the start with the session (the window has asked the user
// first when it is ticked: `autostartConfirmed`), the settings and the
// blocked list. A command: it runs on the command queue, so it never meets
// another command halfway, and a run in progress keeps the settings it
// started with.
SettingsSaveOutcome saveSettingsForm(AppContext& context, const SettingsForm& form, const AutostartTarget& autostart,
                                     bool autostartConfirmed);

// "删除账号", once the user has said yes: deletes the account and reloads.
// False (with why in `failure`) when the file could not be written; the
// reload runs either way. A command, like the save.
bool deleteAccountCommand(const AppContextPtr& context, const std::string& userName, ProgramWork& work,
                          AccountSaveFailure* failure = nullptr);

// "取消开机自启": removes the entry; true when there was one.
bool cancelAutostartCommand(const std::filesystem::path& autostartDirectory);

// "清除所有": empties the sign log; returns what the log box then shows.
std::string clearSignLog(AppContext& context);

// The sign log box's first lines.
extern const char signLogHeader[];
// The header and this process's own log.
std::string signLogText(const AppContext& context);

} // namespace dovrane
