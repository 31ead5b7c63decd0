// The my-forums, settings and about windows, opened from the main window as
// a user opens them, against the fake service.

#include "main_window_fixture.h"

#include "commands/autostart.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "ui/about_window.h"
#include "ui/my_forums_window.h"
#include "ui/settings_window.h"
#include "ui/notify_dialog.h"
#include "notify/receivers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QListWidget>
#include <QLabel>

#include <filesystem>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

const std::string forumsScenario = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "per_page": 2, "forums": [
        {"name": "李毅", "level": 9, "exp": 1234}, {"name": "A2", "level": 3, "exp": 40}, {"name": "A3", "level": 1, "exp": 2}]},
    {"user": "bob", "password": "pb", "bduss": "tokB", "forums": [{"name": "B1", "level": 7, "exp": 77}]}]})";

using Rows = std::vector<QStringList>;

Rows rowsOf(QTreeWidget* list)
{
    Rows rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back({item->text(1), item->text(2), item->text(3)});
    }
    return rows;
}

class Dialogs : public MainWindowFixture {
protected:
    // The two listings the window makes when it opens have both ended.
    ui::MyForumsWindow* openMyForums()
    {
        auto* dialog = openFrom<ui::MyForumsWindow>("查看贴吧");
        if (!dialog)
            return nullptr;
        QSignalSpy finished(dialog, &ui::MyForumsWindow::refreshFinished);
        EXPECT_TRUE(serveUntil([&] { return finished.count() >= 1; }));
        EXPECT_TRUE(serveUntil([&] { return rowsOf(list(dialog)).size() == 3u; }));
        return dialog;
    }

    static QTreeWidget* list(QWidget* dialog) { return findControl<QTreeWidget>(*dialog, "超级列表框1"); }
};

using ui::MyForumsWindow;

const Rows aliceRows = {{QStringLiteral("李毅"), QStringLiteral("1234"), QStringLiteral("9")},
                        {QStringLiteral("A2"), QStringLiteral("40"), QStringLiteral("3")},
                        {QStringLiteral("A3"), QStringLiteral("2"), QStringLiteral("1")}};

TEST_F(Dialogs, MyForumsListsTheAccountsForumsWithExperienceAndLevel)
{
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* dialog = openMyForums();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("我的贴吧"));
    EXPECT_EQ(rowsOf(list(dialog)), aliceRows);
    auto* header = list(dialog)->headerItem();
    EXPECT_EQ(header->text(1), QStringLiteral("贴吧"));
    EXPECT_EQ(header->text(2), QStringLiteral("经验"));
    EXPECT_EQ(header->text(3), QStringLiteral("等级"));
    work.commands.waitUntilIdle();
    QTest::qWait(50);
    EXPECT_EQ(rowsOf(list(dialog)), aliceRows) << "listed once, never twice";
    saveScreenshot(*dialog, QStringLiteral("my-forums"));

    auto* choice = findControl<QComboBox>(*dialog, "组合框1");
    ASSERT_EQ(choice->count(), 2);
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    const Rows bobRows = {{QStringLiteral("B1"), QStringLiteral("77"), QStringLiteral("7")}};
    EXPECT_TRUE(serveUntil([&] { return rowsOf(list(dialog)) == bobRows; }));
}

TEST_F(Dialogs, TickedForumsAreKeptFromSigning)
{
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}});
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"old"}));
    open();
    auto* dialog = openMyForums();
    ASSERT_NE(dialog, nullptr);
    QTest::qWait(200); // the second listing has replaced the rows
    ASSERT_EQ(rowsOf(list(dialog)).size(), 3u);
    list(dialog)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list(dialog)->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(findControl<QPushButton>(*dialog, "按钮1"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("已经保存")});
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"old", utf8ToGbk("李毅"), "A3"}));
    QTest::mouseClick(findControl<QPushButton>(*dialog, "按钮2"), Qt::LeftButton);
    EXPECT_TRUE(serveUntil([&] { return window->findChild<MyForumsWindow*>() == nullptr; }));
}

TEST_F(Dialogs, OverlappingRefreshesNeverMixTheirRows)
{
    std::string slow = forumsScenario;
    slow.insert(1, R"("latency_ms": 60, )");
    startService(slow);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* dialog = openMyForums();
    ASSERT_NE(dialog, nullptr);
    auto* choice = findControl<QComboBox>(*dialog, "组合框1");
    // Refresh, and while its pages load, choose the other account.
    QTimer::singleShot(30, dialog, [&] {
        choice->setCurrentIndex(1);
        emit choice->activated(1);
    });
    QTest::mouseClick(findControl<QPushButton>(*dialog, "按钮3"), Qt::LeftButton);
    QTest::qWait(600);
    EXPECT_EQ(rowsOf(list(dialog)), (Rows{{QStringLiteral("B1"), QStringLiteral("77"), QStringLiteral("7")}}));
    // Two refreshes of one account: the list holds one copy.
    QTimer::singleShot(30, dialog, [&] { findControl<QPushButton>(*dialog, "按钮3")->click(); });
    QTest::mouseClick(findControl<QPushButton>(*dialog, "按钮3"), Qt::LeftButton);
    QTest::qWait(600);
    EXPECT_EQ(rowsOf(list(dialog)).size(), 1u);
}

class SettingsDialog : public Dialogs {
protected:
    ui::SettingsWindow* openSettings()
    {
        auto* dialog = openFrom<ui::SettingsWindow>("软件设置");
        return dialog;
    }
    template <typename Widget> Widget* in(QWidget* dialog, const char* name) { return findControl<Widget>(*dialog, name); }
};

TEST_F(SettingsDialog, ShowsTheStoredSettingsAndSavesChanges)
{
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}});
    // (With automatic signing on, the start would sign and clear it in memory.)
    ASSERT_TRUE(saveSettings(dir.path(), true, false, false, 3, "list.txt"));
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a", "", "b"}));
    open();
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("软件设置"));
    EXPECT_TRUE(in<QCheckBox>(dialog, "选择框4")->isChecked());
    EXPECT_FALSE(in<QCheckBox>(dialog, "选择框1")->isChecked());
    EXPECT_FALSE(in<QCheckBox>(dialog, "选择框2")->isChecked());
    EXPECT_EQ(in<QLineEdit>(dialog, "编辑框3")->text(), QStringLiteral("3"));
    EXPECT_EQ(in<QLineEdit>(dialog, "编辑框4")->text(), QStringLiteral("list.txt"));
    EXPECT_EQ(in<QPlainTextEdit>(dialog, "编辑框2")->toPlainText(), QStringLiteral("a\n\nb\n"));
    EXPECT_EQ(in<QComboBox>(dialog, "组合框1")->itemText(0), QStringLiteral("alice"));
    EXPECT_EQ(in<QPlainTextEdit>(dialog, "信息输出___")->toPlainText(),
              QStringLiteral("Dovrane·签到日志\n=====================\n"));
    saveScreenshot(*dialog, QStringLiteral("settings-upper-half"));

    // The scroll bar shows the lower half past the middle.
    auto* panel = in<QWidget>(dialog, "图片框1");
    auto* scroll = in<QScrollBar>(dialog, "纵向滚动条1");
    scroll->setValue(50);
    EXPECT_EQ(panel->pos(), QPoint(1, 1));
    scroll->setValue(51);
    EXPECT_EQ(panel->pos(), QPoint(1, -412));
    saveScreenshot(*dialog, QStringLiteral("settings-lower-half"));
    scroll->setValue(1);

    in<QLineEdit>(dialog, "编辑框3")->setText(QStringLiteral("0"));
    in<QCheckBox>(dialog, "选择框4")->setChecked(false);
    in<QCheckBox>(dialog, "选择框1")->setChecked(true);
    in<QPlainTextEdit>(dialog, "编辑框2")->setPlainText(QStringLiteral("x\ny\n"));
    QTest::mouseClick(in<QPushButton>(dialog, "按钮2"), Qt::LeftButton);
    // The save is a command of the queue: its boxes come from there.
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().size() == 3; }));
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("线程数不能为0！！！"), QStringLiteral("保存成功！"),
                                          QStringLiteral("已经保存数据")}));
    work.commands.waitUntilIdle();
    EXPECT_EQ(context->state.settings.threadCount, 1);
    EXPECT_TRUE(context->state.settings.retryFailed);
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(serveUntil([&] { return in<QPlainTextEdit>(dialog, "编辑框2")->toPlainText() == QStringLiteral("x\ny\n"); }));
}

TEST_F(SettingsDialog, AFailedBlockedListSaveKeepsTheUsersText)
{
    startService(forumsScenario);
    open();
    fs::create_directories(dir / "Sign_NO.dat" / "x");
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    in<QPlainTextEdit>(dialog, "编辑框2")->setPlainText(QStringLiteral("mine\n"));
    QTest::mouseClick(in<QPushButton>(dialog, "按钮2"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().contains(QStringLiteral("无法保存屏蔽贴吧")); }));
    work.commands.waitUntilIdle();
    QTest::qWait(20);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("无法保存屏蔽贴吧"));
    EXPECT_EQ(in<QPlainTextEdit>(dialog, "编辑框2")->toPlainText(), QStringLiteral("mine\n"));
}

TEST_F(SettingsDialog, DeletingAnAccountReloadsEverything)
{
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    in<QComboBox>(dialog, "组合框1")->setCurrentIndex(1);
    QTest::mouseClick(in<QPushButton>(dialog, "按钮3"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return in<QComboBox>(dialog, "组合框1")->count() == 1; }));
    EXPECT_EQ(boxes.texts().front(), QStringLiteral("真的要删除账号： [bob] 吗？"));
    EXPECT_TRUE(serveUntil([&] { return control<QListWidget>("账号显示表")->count() == 1; }));
    EXPECT_EQ(readAccountFile(*context).accounts.size(), 1u);
}

TEST_F(SettingsDialog, ALockedAccountIsMarkedAndStillDeletedByItsName)
{
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    // The key is gone: both accounts load locked.
    fs::remove(context->secretKeyFile);
    open();
    ASSERT_TRUE(context->state.accounts.size() == 2 && context->state.accounts[0].locked);
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    auto* choice = in<QComboBox>(dialog, "组合框1");
    EXPECT_EQ(choice->itemText(0), QStringLiteral("alice（已锁定）"));
    choice->setCurrentIndex(0);
    QTest::mouseClick(in<QPushButton>(dialog, "按钮3"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return in<QComboBox>(dialog, "组合框1")->count() == 1; }));
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("真的要删除账号： [alice] 吗？")));
    ASSERT_EQ(readAccountFile(*context).accounts.size(), 1u);
    EXPECT_EQ(readAccountFile(*context).accounts[0].userName, "bob");
}

TEST_F(SettingsDialog, TheSignLogIsShownAndCleared)
{
    startService(forumsScenario);
    open();
    context->state.signLog = {"\r\n", "======!!=====\r\n"};
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(in<QPlainTextEdit>(dialog, "信息输出___")->toPlainText(),
              QStringLiteral("Dovrane·签到日志\n=====================\n\n======!!=====\n"));
    in<QScrollBar>(dialog, "纵向滚动条1")->setValue(100);
    QTest::mouseClick(in<QPushButton>(dialog, "按钮4"), Qt::LeftButton);
    EXPECT_TRUE(context->state.signLog.empty());
    EXPECT_EQ(in<QPlainTextEdit>(dialog, "信息输出___")->toPlainText(),
              QStringLiteral("Dovrane·签到日志\n=====================\n"));
}

TEST_F(SettingsDialog, TheContactLineOpensTheAboutWindowAndItsOkClosesOnlyIt)
{
    startService(forumsScenario);
    open();
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    QTest::mousePress(in<QLabel>(dialog, "透明标签1"), Qt::LeftButton);
    auto* about = dialog->findChild<ui::AboutWindow*>();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(serveUntil([&] { return about->isVisible(); }));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于作者"));
    EXPECT_EQ(findControl<QLabel>(*about, "透明标签2")->text(), QStringLiteral("版本：1.6.2 BETA"));
    EXPECT_EQ(findControl<QLabel>(*about, "透明标签4")->text(), QStringLiteral("使用本程序所造成的一切后果与作者无关"));
    saveScreenshot(*about, QStringLiteral("about"));

    QSignalSpy opened(about, &ui::AboutWindow::opening);
    for (const char* name : {"透明标签1", "透明标签5", "透明标签6"})
        QTest::mousePress(findControl<QLabel>(*about, name), Qt::LeftButton);
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened[0][0].toString(), QStringLiteral("https://dovrane.github.io/"));

    QTest::mouseClick(findControl<QPushButton>(*about, "确定"), Qt::LeftButton);
    EXPECT_TRUE(serveUntil([&] { return dialog->findChild<ui::AboutWindow*>() == nullptr; }));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialog, NotifyPageAddsShowsMaskedTestsAndRemovesChannels)
{
    Receivers receivers;
    ASSERT_TRUE(receivers.started());
    startService(forumsScenario);
    storeAccounts({{"alice", "pa", "tokA"}});
    open();
    auto* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(in<QPushButton>(settings, "通知按钮"), Qt::LeftButton);
    ui::NotifyDialog* dialog = nullptr;
    ASSERT_TRUE(serveUntil([&] { return (dialog = settings->findChild<ui::NotifyDialog*>()) && dialog->isVisible(); }));
    QSignalSpy settled(dialog, &ui::NotifyDialog::settled);
    ASSERT_TRUE(serveUntil([&] { return settled.count() >= 1; }));
    auto* channels = in<QListWidget>(dialog, "通知通道");
    EXPECT_EQ(channels->count(), 0);

    const std::string hook = "json://127.0.0.1:" + std::to_string(receivers.httpPort()) + "/hook";
    const struct {
        std::string url;
        int when;
        QString row;
    } added[] = {
        {"tgram://123456789:AAbbCCdd-eeFF-secret/-100200300", 0,
         QStringLiteral("[签到未完成时] tgram://123456789:A...t/-100200300")},
        {hook, 1, QStringLiteral("[每次签到后] ") + QString::fromStdString(hook)},
    };
    for (const auto& channel : added) {
        in<QLineEdit>(dialog, "通道地址")->setText(QString::fromStdString(channel.url));
        in<QComboBox>(dialog, "通知时机")->setCurrentIndex(channel.when);
        const int before = static_cast<int>(settled.count());
        QTest::mouseClick(in<QPushButton>(dialog, "添加通道"), Qt::LeftButton);
        ASSERT_TRUE(serveUntil([&] { return settled.count() > before; }));
    }
    ASSERT_EQ(channels->count(), 2);
    EXPECT_EQ(channels->item(0)->text(), added[0].row);
    EXPECT_EQ(channels->item(1)->text(), added[1].row);
    EXPECT_TRUE(in<QLineEdit>(dialog, "通道地址")->text().isEmpty());
    const std::string stored = dir.read("Sign_Notify.dat");
    EXPECT_EQ(stored.find("AAbbCCdd-eeFF-secret"), std::string::npos);
    EXPECT_EQ(stored.find("tgram"), std::string::npos);

    // A bad address is refused where it was typed.
    in<QLineEdit>(dialog, "通道地址")->setText(QStringLiteral("discord://a/b"));
    QTest::mouseClick(in<QPushButton>(dialog, "添加通道"), Qt::LeftButton);
    EXPECT_TRUE(in<QLabel>(dialog, "通知状态")->text().contains(QStringLiteral("不支持的协议")));
    EXPECT_EQ(channels->count(), 2);

    // The test goes to the chosen channel only, and says what became of it.
    channels->setCurrentRow(1);
    int before = static_cast<int>(settled.count());
    QTest::mouseClick(in<QPushButton>(dialog, "测试通道"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return settled.count() > before; }, 20000));
    EXPECT_EQ(in<QLabel>(dialog, "通知状态")->text(), QString::fromStdString(hook) + QStringLiteral("：已送达"));
    ASSERT_EQ(receivers.received().size(), 1u);
    EXPECT_EQ(receivers.received()[0].text("title"), "Dovrane：测试通知");
    saveScreenshot(*dialog, QStringLiteral("settings-notify"));

    channels->setCurrentRow(0);
    before = static_cast<int>(settled.count());
    QTest::mouseClick(in<QPushButton>(dialog, "删除通道"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return settled.count() > before; }));
    ASSERT_EQ(channels->count(), 1);
    EXPECT_EQ(channels->item(0)->text(), added[1].row);
}

} // namespace
} // namespace dovrane::test
