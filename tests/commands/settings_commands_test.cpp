// The settings window's commands: what they save, remove and say.

#include "commands/settings_commands.h"

#include "commands/app_test_support.h"
#include "commands/autostart.h"
#include "store/account_store.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "store/store_test_support.h"
#include "support/recording_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

const char saved[] = "保存成功！";
const char blockedSaved[] = "已经保存数据";
// What holds on Linux: an entry in the session's autostart directory; no antivirus talk.
const char askAutostart[] = "警告?你勾选了开机自启 登录桌面时，桌面会话会通过自启动项 Dovrane_162.desktop"
                            "（在自启动目录中，通常是 ~/.config/autostart）启动本程序。\r\n是否继续？";

class SettingsCommands : public AppFixture {
protected:
    SettingsCommands()
    {
        dir.write("dovrane", "#!/bin/sh\n");
        target = {dir / "dovrane", dir.path(), dir / "autostart"};
    }

    SettingsForm form(const std::string& threads = "5") const
    {
        return {true, false, false, threads, "Sign_Tieba.txt", ""};
    }

    SignSettings storedSettings() const
    {
        AppContext fresh;
        fresh.dataDir = dir.path();
        loadSettings(fresh);
        return fresh.state.settings;
    }

    fs::path entry() const { return dir / "autostart" / "Dovrane_162.desktop"; }

    RecordingDialog dialog;
    AutostartTarget target;
};

TEST_F(SettingsCommands, TheViewShowsWhatIsStored)
{
    ASSERT_TRUE(saveSettings(dir.path(), true, false, true, 3, "list.txt"));
    loadSettings(*context);
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a", "", "李"}));
    context->state.accounts = {{"u1", "p", "b"}, {"u2", "", "", true}};
    context->state.signLog = {"\r\n", "x\r\n"};
    const SettingsView view = readSettingsView(*context);
    EXPECT_TRUE(view.autoStart);
    EXPECT_FALSE(view.retryFailed);
    EXPECT_TRUE(view.autoSign);
    EXPECT_EQ(view.threadCountText, "3");
    EXPECT_EQ(view.localForumFile, "list.txt");
    EXPECT_EQ(view.blockedListText, "a\r\n\r\n李\r\n");
    ASSERT_EQ(view.accounts.size(), 2u);
    EXPECT_EQ(view.accounts[0].userName, "u1");
    EXPECT_FALSE(view.accounts[0].locked);
    EXPECT_EQ(view.accounts[1].userName, "u2");
    EXPECT_TRUE(view.accounts[1].locked);
    EXPECT_EQ(view.signLogText, "Dovrane·签到日志\r\n=====================\r\n\r\nx\r\n");
}

struct ThreadCase {
    const char* name;
    std::string text;
    int saved;
    bool refused;
};

class ThreadCount : public SettingsCommands, public ::testing::WithParamInterface<ThreadCase> { };

TEST_P(ThreadCount, BelowOneIsRefusedAndOneIsSaved)
{
    const std::string kept = saveSettingsForm(*context, form(GetParam().text), target, dialog);
    std::vector<std::string> expected;
    if (GetParam().refused)
        expected.push_back("线程数不能为0！！！");
    expected.push_back(saved);
    expected.push_back(blockedSaved);
    EXPECT_EQ(dialog.boxes, expected);
    EXPECT_EQ(dialog.beeps, 1);
    EXPECT_EQ(storedSettings().threadCount, GetParam().saved);
    EXPECT_EQ(context->state.settings.threadCount, GetParam().saved) << "memory holds what the file says";
    EXPECT_EQ(kept, "");
}

INSTANTIATE_TEST_SUITE_P(Texts, ThreadCount,
                         ::testing::Values(ThreadCase{"zero", "0", 1, true}, ThreadCase{"empty", "", 1, true},
                                           ThreadCase{"negative", "-4", 1, true},
                                           ThreadCase{"not_a_number", "abc", 1, true},
                                           ThreadCase{"seven", "7", 7, false},
                                           ThreadCase{"full_width_digits", "１２", 12, false}),
                         CaseName());

TEST_F(SettingsCommands, StartWithTheSessionIsAskedForAndWritten)
{
    SettingsForm withAutostart = form();
    withAutostart.autoStart = true;
    dialog.answers = {true};
    saveSettingsForm(*context, withAutostart, target, dialog);
    EXPECT_EQ(dialog.boxes.front(), askAutostart);
    ASSERT_TRUE(fs::is_regular_file(entry()));
    EXPECT_NE(readBytes(entry()).find("Exec=\"" + (dir / "dovrane").string() + "\" --data-dir \"" + dir.path().string() + "\""),
              std::string::npos);
    EXPECT_TRUE(storedSettings().autoStart);

    // No: the entry goes and the setting is off.
    dialog.answers = {false};
    saveSettingsForm(*context, withAutostart, target, dialog);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(storedSettings().autoStart);
}

TEST_F(SettingsCommands, UncheckedStartWithTheSessionTouchesNoEntry)
{
    ASSERT_TRUE(registerAutostart(target.executable, target.dataDir, target.directory));
    const std::string before = readBytes(entry());
    saveSettingsForm(*context, form(), target, dialog);
    EXPECT_EQ(readBytes(entry()), before);
    EXPECT_FALSE(storedSettings().autoStart);
    EXPECT_EQ(dialog.boxes, (std::vector<std::string>{saved, blockedSaved}));
}

TEST_F(SettingsCommands, TheBlockedListKeepsEmptyNamesAndIsShownAgain)
{
    SettingsForm blocked = form();
    blocked.blockedListText = "a\r\n\r\nb\r\n";
    EXPECT_EQ(saveSettingsForm(*context, blocked, target, dialog), "a\r\n\r\nb\r\n");
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(SettingsCommands, FailedWritesKeepTheFilesAndTheUsersText)
{
    ASSERT_TRUE(saveSettings(dir.path(), false, true, false, 4, "Sign_Tieba.txt"));
    loadSettings(*context);
    // A directory in a file's place cannot be replaced by the new file.
    // (That a failed write leaves an old file whole is the store's own test.)
    fs::remove(dir / "Sign.dat");
    fs::create_directories(dir / "Sign.dat" / "x");
    fs::create_directories(dir / "Sign_NO.dat" / "x");

    SettingsForm changed = form("9");
    changed.blockedListText = "new\r\n";
    EXPECT_EQ(saveSettingsForm(*context, changed, target, dialog), "new\r\n");
    EXPECT_EQ(dialog.boxes, (std::vector<std::string>{"保存失败！", "无法保存屏蔽贴吧"}));
    EXPECT_EQ(context->state.settings.threadCount, 4) << "memory keeps the settings it had";
}

TEST_F(SettingsCommands, DeletingAsksAndReloads)
{
    startService(R"({"accounts": [{"user": "a", "bduss": "tokA"}, {"user": "b", "bduss": "tokB"}]})");
    ASSERT_TRUE(appendAccount(*context, "a", "pa", "BDUSS=tokA"));
    ASSERT_TRUE(appendAccount(*context, "b", "pb", "BDUSS=tokB"));
    context->state.accounts = readAccountFile(*context).accounts;

    dialog.answers = {false};
    EXPECT_FALSE(deleteAccountCommand(context, window, "a", dialog, work));
    EXPECT_EQ(readAccountFile(*context).accounts.size(), 2u);

    EXPECT_TRUE(deleteAccountCommand(context, window, "a", dialog, work));
    EXPECT_EQ(dialog.boxes.back(), "信息：?真的要删除账号： [a] 吗？");
    ASSERT_EQ(readAccountFile(*context).accounts.size(), 1u);
    EXPECT_EQ(window->base->accountList(), std::vector<std::string>{"b"});

    // Nothing chosen: asked about an empty name, nothing deleted, reloaded all
    // the same; a reload leaves the window's shape and its canvas alone.
    const int shapes = countEvents("size:380x162");
    const auto listFills = [&] {
        const auto events = window->base->events();
        return std::count(events.begin(), events.end(), "accountList");
    };
    const auto lists = listFills();
    EXPECT_TRUE(deleteAccountCommand(context, window, "", dialog, work));
    EXPECT_EQ(dialog.boxes.back(), "信息：?真的要删除账号： [] 吗？");
    EXPECT_EQ(readAccountFile(*context).accounts.size(), 1u);
    EXPECT_EQ(listFills(), lists + 1);
    EXPECT_EQ(countEvents("size:380x162"), shapes);
}

TEST_F(SettingsCommands, CancellingTheStartSaysWhetherThereWasAnEntry)
{
    ASSERT_TRUE(registerAutostart(target.executable, target.dataDir, target.directory));
    cancelAutostartCommand(target.directory, dialog);
    cancelAutostartCommand(target.directory, dialog);
    EXPECT_EQ(dialog.boxes, (std::vector<std::string>{"返回值：真", "返回值：假"}));
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(SettingsCommands, ClearingTheLogLeavesOnlyTheHeader)
{
    context->state.signLog = {"\r\n", "======!!=====\r\n"};
    EXPECT_EQ(clearSignLog(*context), "Dovrane·签到日志\r\n=====================\r\n");
    EXPECT_TRUE(context->state.signLog.empty());
    EXPECT_EQ(readSettingsView(*context).signLogText, "Dovrane·签到日志\r\n=====================\r\n");
}

} // namespace
} // namespace dovrane::test
