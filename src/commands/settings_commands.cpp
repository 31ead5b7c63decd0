#include "commands/settings_commands.h"

#include "commands/autostart.h"
#include "commands/startup_sequence.h"
#include "commands/account_load.h"
#include "store/account_store.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "text/split_text.h"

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

// The thread count the user typed; anything below one is refused (it would
// start no worker) and one is used instead.
int checkedThreadCount(const std::string& text, DialogPort& dialog)
{
    const int count = parseSettingInteger(text);
    if (count >= 1)
        return count;
    dialog.inform("线程数不能为0！！！");
    return 1;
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

std::string autostartQuestion()
{
    return std::string("你勾选了开机自启 登录桌面时，桌面会话会通过自启动项 ") + autostartEntryName
        + ".desktop（在自启动目录中，通常是 ~/.config/autostart）启动本程序。\r\n是否继续？";
}

std::string saveSettingsForm(AppContext& context, const SettingsForm& form, const AutostartTarget& autostart,
                             DialogPort& dialog, bool* autoStartResult)
{
    bool autoStart = false;
    if (form.autoStart) {
        if (dialog.ask(autostartQuestion(), "警告")) {
            // An entry that could not be written starts nothing: said, and saved as off.
            autoStart = registerAutostart(autostart.executable, autostart.dataDir, autostart.directory);
            if (!autoStart)
                dialog.inform("开机自启设置失败：无法写入自启动项！");
        } else {
            (void)removeAutostart(autostart.directory);
        }
    }
    dialog.beep();
    const int threadCount = checkedThreadCount(form.threadCountText, dialog);
    if (saveSettings(context.dataDir, autoStart, form.retryFailed, form.autoSign, threadCount, form.localForumFile)) {
        dialog.inform("保存成功！");
        loadSettings(context);
    } else {
        dialog.inform("保存失败！");
    }
    if (autoStartResult)
        *autoStartResult = autoStart;

    if (!writeDoNotSignList(context.dataDir, splitText(form.blockedListText, "\r\n"))) {
        dialog.inform("无法保存屏蔽贴吧");
        return form.blockedListText;
    }
    dialog.inform("已经保存数据");
    return blockedListText(context.dataDir);
}

bool deleteAccountCommand(const AppContextPtr& context, const std::shared_ptr<MainWindowPort>& window,
                          const std::string& userName, DialogPort& dialog, ProgramWork& work)
{
    if (!dialog.ask("真的要删除账号： [" + userName + "] 吗？", "信息："))
        return false;
    // Reports its own failure; the reload runs either way.
    (void)deleteAccount(*context, userName);
    runStartupSequence(context, window, work, StartupRun::reload);
    submitAccountSummary(context, work.commands);
    return true;
}

void cancelAutostartCommand(const std::filesystem::path& autostartDirectory, DialogPort& dialog)
{
    dialog.inform(std::string("返回值：") + (removeAutostart(autostartDirectory) ? "真" : "假"));
}

std::string clearSignLog(AppContext& context)
{
    std::lock_guard lock(context.state.signLogLock);
    context.state.signLog.clear();
    return signLogHeader;
}

} // namespace dovrane
