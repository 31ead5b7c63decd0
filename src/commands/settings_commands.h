#pragma once

#include "commands/dialog_port.h"
#include "commands/program_work.h"
#include "program/app_context.h"
#include "program/main_window_port.h"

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
    std::string localForumFile;
    std::string blockedListText;
};

// Where a start with the session starts the program.
struct AutostartTarget {
    std::filesystem::path executable;
    std::filesystem::path dataDir;
    std::filesystem::path directory; // of the autostart entries
};

// "保存设置": the start with the session (asked first), the settings and the
// blocked list, each told in a box. Returns the blocked list to show: read
// back when it was saved, the user's own text when it was not. A command: it
// runs on the command queue, so it never meets another command halfway, and
// a run in progress keeps the settings it started with.
// `autoStart` (when given) receives whether the start with the session is
// on after the save: off when the user said no or the entry could not be
// written (which is said in a box of its own).
std::string saveSettingsForm(AppContext& context, const SettingsForm& form, const AutostartTarget& autostart,
                             DialogPort& dialog, bool* autoStart = nullptr);

// The question "保存设置" asks before it makes the start with the session.
std::string autostartQuestion();

// "删除账号": asks, then deletes the account and reloads. True when the
// user said yes (the account list then changed). A command, like the save.
bool deleteAccountCommand(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                          const std::string& userName, DialogPort& dialog, ProgramWork& work);

// "取消开机自启": removes the entry and says whether there was one.
void cancelAutostartCommand(const std::filesystem::path& autostartDirectory, DialogPort& dialog);

// "清除所有": empties the sign log; returns what the log box then shows.
std::string clearSignLog(AppContext& context);

// The sign log box's first lines.
extern const char signLogHeader[];
// The header and this process's own log.
std::string signLogText(const AppContext& context);

} // namespace dovrane
