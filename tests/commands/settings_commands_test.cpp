// The settings window's commands: what they save, remove and say.

#include "commands/settings_commands.h"

#include "commands/app_test_support.h"
#include "commands/autostart.h"
#include "store/account_store.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;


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
    const SettingsSaveOutcome outcome = saveSettingsForm(*context, form(GetParam().text), target, false);
    EXPECT_EQ(outcome.threadCountRefused, GetParam().refused);
    EXPECT_TRUE(outcome.settingsSaved);
    EXPECT_TRUE(outcome.blockedListSaved);
    const std::string kept = outcome.blockedListText;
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
    EXPECT_TRUE(saveSettingsForm(*context, withAutostart, target, true).autoStart);
    ASSERT_TRUE(fs::is_regular_file(entry()));
    EXPECT_NE(readBytes(entry()).find("Exec=\"" + (dir / "dovrane").string() + "\" --data-dir \"" + dir.path().string() + "\""),
              std::string::npos);
    EXPECT_TRUE(storedSettings().autoStart);

    // No: the entry goes and the setting is off.
    EXPECT_FALSE(saveSettingsForm(*context, withAutostart, target, false).autoStart);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(storedSettings().autoStart);
}

TEST_F(SettingsCommands, UncheckedStartWithTheSessionTouchesNoEntry)
{
    ASSERT_TRUE(registerAutostart(target.executable, target.dataDir, target.directory));
    const std::string before = readBytes(entry());
    const SettingsSaveOutcome outcome = saveSettingsForm(*context, form(), target, true);
    EXPECT_EQ(readBytes(entry()), before);
    EXPECT_FALSE(storedSettings().autoStart);
    EXPECT_FALSE(outcome.autostartFailed);
    EXPECT_TRUE(outcome.settingsSaved && outcome.blockedListSaved);
}

// The run's time limit: shown, saved as typed, kept when the box is left
// empty, and none for a negative number.
TEST_F(SettingsCommands, TheTimeLimitIsShownAndSaved)
{
    EXPECT_EQ(readSettingsView(*context).timeLimitText, "20");
    SettingsForm limited = form();
    limited.timeLimitText = "45";
    ASSERT_TRUE(saveSettingsForm(*context, limited, target, false).settingsSaved);
    EXPECT_EQ(storedSettings().runTimeLimitMinutes, 45);
    EXPECT_EQ(readSettingsView(*context).timeLimitText, "45");

    limited.timeLimitText = "";
    ASSERT_TRUE(saveSettingsForm(*context, limited, target, false).settingsSaved);
    EXPECT_EQ(storedSettings().runTimeLimitMinutes, 45) << "an empty box keeps the limit";
    limited.timeLimitText = "-3";
    ASSERT_TRUE(saveSettingsForm(*context, limited, target, false).settingsSaved);
    EXPECT_EQ(storedSettings().runTimeLimitMinutes, 0);
}

TEST_F(SettingsCommands, TheBlockedListKeepsEmptyNamesAndIsShownAgain)
{
    SettingsForm blocked = form();
    blocked.blockedListText = "a\r\n\r\nb\r\n";
    EXPECT_EQ(saveSettingsForm(*context, blocked, target, false).blockedListText, "a\r\n\r\nb\r\n");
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
    const SettingsSaveOutcome outcome = saveSettingsForm(*context, changed, target, false);
    EXPECT_EQ(outcome.blockedListText, "new\r\n");
    EXPECT_FALSE(outcome.settingsSaved);
    EXPECT_FALSE(outcome.blockedListSaved);
    EXPECT_EQ(context->state.settings.threadCount, 4) << "memory keeps the settings it had";
}

TEST_F(SettingsCommands, DeletingReloads)
{
    startService(R"({"accounts": [{"user": "a", "bduss": "tokA"}, {"user": "b", "bduss": "tokB"}]})");
    ASSERT_TRUE(appendAccount(*context, "a", "pa", "BDUSS=tokA"));
    ASSERT_TRUE(appendAccount(*context, "b", "pb", "BDUSS=tokB"));
    context->state.accounts = readAccountFile(*context).accounts;

    EXPECT_TRUE(deleteAccountCommand(context, "a", work));
    ASSERT_EQ(readAccountFile(*context).accounts.size(), 1u);
    EXPECT_EQ(window->base->accountList(), std::vector<std::string>{"b"});

    // Nothing chosen: nothing deleted, reloaded all the same.
    const auto listFills = [&] {
        const auto events = window->base->events();
        return std::count(events.begin(), events.end(), "accountList");
    };
    const auto lists = listFills();
    EXPECT_FALSE(deleteAccountCommand(context, "", work));
    EXPECT_EQ(readAccountFile(*context).accounts.size(), 1u);
    EXPECT_EQ(listFills(), lists + 1);
}

TEST_F(SettingsCommands, CancellingTheStartSaysWhetherThereWasAnEntry)
{
    ASSERT_TRUE(registerAutostart(target.executable, target.dataDir, target.directory));
    EXPECT_TRUE(cancelAutostartCommand(target.directory));
    EXPECT_FALSE(cancelAutostartCommand(target.directory));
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
