// The main window against the fake service: start-up, panels, one-click
// sign, login and the saved-account list, driven as a user drives them.

#include "main_window_fixture.h"

#include "store/settings_file.h"
#include "ui/single_instance.h"
#include "ui/window_program.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;
using ui::MainWindow;

const std::string twoAccounts = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2", "Common"]},
    {"user": "bob", "password": "pb", "bduss": "tokB", "forums": ["B1", "Common"]},
    {"user": "carol", "password": "pc", "bduss": "tokC", "captcha": true, "captcha_answer": "x7yz"}]})";

// Records every canvas position the window goes through.
struct CanvasTrack {
    explicit CanvasTrack(MainWindow& window)
    {
        QObject::connect(&window, &MainWindow::canvasMoved, &window, [this](QPoint p) { positions.push_back(p); });
    }
    std::vector<QPoint> positions;
};

std::vector<QPoint> steps(int from, int to, bool horizontal)
{
    std::vector<QPoint> result;
    for (int v = from;; v += from <= to ? 1 : -1) {
        result.push_back(horizontal ? QPoint(v, 0) : QPoint(0, v));
        if (v == to)
            break;
    }
    return result;
}

class MainWindowTest : public MainWindowFixture { };

TEST_F(MainWindowTest, FirstStartShowsOnlyTheFourButtonsAndTheStatusBar)
{
    startService(twoAccounts);
    fs::remove(dir / "Sign_User.dat");
    open();

    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZOLTA - Dovrane"));
    // 380 × 162 outside: the frame and caption of the drawn layout take 6 × 38.
    EXPECT_EQ(window->size(), QSize(374, 124));
    EXPECT_EQ(control("画板1")->pos(), QPoint(0, 0));
    EXPECT_EQ(control("账号显示表")->pos(), QPoint(502, 40));
    EXPECT_FALSE(control("账号显示表")->isVisible());
    EXPECT_EQ(statusPart(0), QStringLiteral("Qelvora"));
    EXPECT_TRUE(serveUntil([&] { return statusPart(1) == QStringLiteral("账号：[0]个"); }));
    EXPECT_FALSE(control<QLineEdit>("编辑框3")->isEnabled());
    EXPECT_EQ(control<QLineEdit>("编辑框3")->text(), QStringLiteral("验证码"));
    EXPECT_EQ(control<QLineEdit>("编辑框2")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QListWidget>("账号显示表")->count(), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign_Tieba.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign_User.dat"));
    EXPECT_TRUE(boxes.shown().empty());
    // Only the command panel is inside the window; the progress panel starts below it.
    const QRect inside = window->rect().adjusted(0, 0, 0, -20);
    for (const char* name : {"账号登陆", "一键签到", "查看贴吧", "软件设置"})
        EXPECT_TRUE(inside.contains(control(name)->geometry())) << name;
    EXPECT_GE(control("进度条1")->y(), inside.bottom());
    saveScreenshot(*window, QStringLiteral("main-home"));
}

struct Placement {
    const char* name;
    QRect geometry;
    const char* text; // for labels, buttons and boxes; null when none
};

TEST_F(MainWindowTest, ControlsStandAtTheirDesignedPlaces)
{
    startService(twoAccounts);
    open();
    const Placement placements[] = {
        {"画板1", {0, 0, 1240, 256}, nullptr},
        {"账号登陆", {3, 5, 182, 48}, nullptr},
        {"一键签到", {188, 5, 182, 48}, nullptr},
        {"查看贴吧", {3, 56, 182, 48}, nullptr},
        {"软件设置", {188, 56, 182, 48}, nullptr},
        {"进度条1", {3, 128, 365, 32}, nullptr},
        {"标签1", {6, 164, 360, 26}, "正在签到：吧"},
        {"标签2", {5, 185, 360, 24}, "成功签到：0个"},
        {"标签3", {5, 204, 360, 24}, "签到失败：0个"},
        {"编辑框1", {501, 20, 144, 20}, ""},
        {"按钮2", {623, 21, 21, 18}, "︾"},
        {"编辑框2", {501, 44, 144, 20}, ""},
        {"选择框1", {474, 70, 94, 24}, "记住密码"},
        {"按钮1", {573, 68, 72, 24}, "登陆"},
        {"图片框1", {650, 15, 120, 41}, nullptr},
        {"编辑框3", {650, 64, 120, 32}, "验证码"},
    };
    for (const Placement& placement : placements) {
        QWidget* widget = control(placement.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), placement.geometry) << placement.name;
        if (!placement.text)
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(placement.text)) << placement.name;
    }
    EXPECT_FALSE(control<QCheckBox>("选择框1")->isChecked());
    EXPECT_EQ(control<QProgressBar>("进度条1")->value(), 0);
    for (const char* name : {"账号登陆", "一键签到", "查看贴吧", "软件设置"}) {
        EXPECT_FALSE(control(name)->accessibleName().isEmpty()) << name;
        EXPECT_FALSE(control(name)->toolTip().isEmpty()) << name;
    }
}

TEST_F(MainWindowTest, LoginPanelSlidesInAndOutOnePixelAStep)
{
    startService(twoAccounts);
    open();
    CanvasTrack track(*window);
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    EXPECT_EQ(track.positions, steps(-1, -418, true));
    saveScreenshot(*window, QStringLiteral("main-login-panel"));

    track.positions.clear();
    QTest::mouseDClick(control("画板1"), Qt::LeftButton, {}, QPoint(700, 110));
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
    EXPECT_EQ(track.positions, steps(-417, 0, true));
}

TEST_F(MainWindowTest, ANewSlideTakesOverFromOneInProgress)
{
    startService(twoAccounts);
    open();
    CanvasTrack track(*window);
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return track.positions.size() >= 20; }));
    const std::size_t takenOverAt = track.positions.size();
    QTest::mouseDClick(control("画板1"), Qt::LeftButton, {}, QPoint(700, 110));
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
    QTest::qWait(100);
    // The first slide stopped where it was; the second ran its whole way and
    // nothing moved the canvas after it.
    ASSERT_LT(takenOverAt, 418u);
    const std::vector<QPoint> afterTakeOver(track.positions.begin() + static_cast<std::ptrdiff_t>(takenOverAt),
                                            track.positions.end());
    EXPECT_EQ(afterTakeOver, steps(-417, 0, true));
    EXPECT_EQ(control("画板1")->pos(), QPoint(0, 0));
}

// The start-up's session check waits on the command queue, not on the
// window's thread: meanwhile the window answers the user as ever.
TEST_F(MainWindowTest, TheWindowAnswersWhileAStartupCheckWaits)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA"}],
        "faults": [{"path": "/?frompc", "action": "delay", "ms": 3000}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    bool started = false;
    window = std::make_unique<ui::MainWindow>(context, work);
    QObject::connect(window.get(), &ui::MainWindow::startupFinished, window.get(), [&] { started = true; });
    window->show();
    ASSERT_TRUE(serveUntil([&] { return !service->requestsTo("/").empty(); }));
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    QTest::keyClicks(control("编辑框1"), QStringLiteral("bob"));
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("bob"));
    EXPECT_FALSE(started) << "all this happened while the check waited";
    ASSERT_TRUE(serveUntil([&] { return started; }));
}

TEST_F(MainWindowTest, ProgressPanelSlidesUpAndBack)
{
    startService(twoAccounts);
    open();
    CanvasTrack track(*window);
    window->view()->slideCanvas(SlideDirection::showProgressPanel);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, -123); }));
    EXPECT_EQ(track.positions, steps(-1, -123, false));
    track.positions.clear();
    // Any direction but the first three brings the progress panel back.
    window->view()->slideCanvas(static_cast<SlideDirection>(7));
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
    EXPECT_EQ(track.positions, steps(-122, 0, false));
}

TEST_F(MainWindowTest, OneClickSignsEveryAccountThroughTheSummary)
{
    startService(R"({"latency_ms": 120, "accounts": [
        {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2", "Common"]},
        {"user": "bob", "password": "pb", "bduss": "tokB", "forums": ["B1", "Common"]}],
        "sign_errors": [{"forum": "A2", "code": "160003", "count": 1}]})");
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    ASSERT_TRUE(saveSettings(dir.path(), false, true, false, 2, "Sign_Tieba.txt"));
    open();
    ASSERT_EQ(control<QListWidget>("账号显示表")->count(), 2);

    CanvasTrack track(*window);
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control<QProgressBar>("进度条1")->value() >= 1; }));
    EXPECT_EQ(statusPart(0), QStringLiteral("正在签到中..."));
    // A second press while the run goes on does nothing.
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    // The slide runs beside the run; on a slow machine the run may end first.
    const auto reached = [&](QPoint position) {
        return std::find(track.positions.begin(), track.positions.end(), position) != track.positions.end();
    };
    EXPECT_TRUE(serveUntil([&] { return reached(QPoint(0, -123)); }));
    if (work.signRuns.busy())
        saveScreenshot(*window, QStringLiteral("main-progress-panel"));

    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }));
    ASSERT_TRUE(serveUntil([&] { return !work.signRuns.busy(); }));
    const auto summary = boxes.shown().back();
    EXPECT_EQ(summary.icon, ui::MessageBoxes::Icon::information);
    EXPECT_TRUE(summary.text.startsWith(
        QStringLiteral("签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n[A2],\r\n\r\n其中补签失败的有：\r\n\r\n\r\n\r\n\r\n各账号签到情况：\r\n")))
        << summary.text.toStdString();
    EXPECT_EQ(service->requestsTo("/c/c/forum/sign").size(), 6u) << "five tasks and one retry";
    EXPECT_EQ(service->signedForums().size(), 5u);
    EXPECT_EQ(control<QProgressBar>("进度条1")->maximum(), 5);
    EXPECT_EQ(control<QProgressBar>("进度条1")->value(), 5);
    EXPECT_EQ(control<QLabel>("标签2")->text(), QStringLiteral("成功签到：4个"));
    EXPECT_EQ(control<QLabel>("标签3")->text(), QStringLiteral("失败签到：1个"));
    EXPECT_EQ(statusPart(0), QStringLiteral("Qelvora"));
    EXPECT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
    std::lock_guard lock(context->state.signLogLock);
    ASSERT_EQ(context->state.signLog.size(), 4u);
    EXPECT_TRUE(context->state.signLog[2].ends_with(utf8ToGbk("成功完成签到一次\r\n")));
    EXPECT_EQ(context->state.signLog[1], "======!!=====\r\n");
}

TEST_F(MainWindowTest, OneClickWithoutAccountsBeepsAndSaysSo)
{
    startService(twoAccounts);
    open();
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("请先登录账号！")});
    QTest::mousePress(control("查看贴吧"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("请先登录账号！"));
}

TEST_F(MainWindowTest, AutoSignAtStartRunsOnceAndALaterLoginStartsNone)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}});
    ASSERT_TRUE(saveSettings(dir.path(), false, true, true, 3, "Sign_Tieba.txt"));
    open();
    EXPECT_EQ(context->state.startupMarker, "000");
    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }));
    ASSERT_TRUE(serveUntil([&] { return !work.signRuns.busy(); }));
    EXPECT_EQ(service->signedForums().size(), 3u);

    control<QLineEdit>("编辑框1")->setText(QStringLiteral("bob"));
    control<QLineEdit>("编辑框2")->setText(QStringLiteral("pb"));
    control<QCheckBox>("选择框1")->setChecked(true);
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control<QListWidget>("账号显示表")->count() == 2; }));
    QTest::qWait(300);
    EXPECT_EQ(boxes.captioned(QStringLiteral("任务完成")), 1);
    EXPECT_EQ(service->signedForums().size(), 3u);
}

TEST_F(MainWindowTest, ExpiredSessionIsToldAtStart)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokA", "session_valid": false}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    open();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("aliceBDUSS失效！请重新登陆！")});
}

TEST_F(MainWindowTest, UnreachableServiceIsToldInTheStatusBar)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    service.reset();
    open();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(statusPart(0), QStringLiteral("无法连接贴吧服务"));
    const QLabel* part = window->controls().statusParts[0];
    EXPECT_LE(part->fontMetrics().horizontalAdvance(part->text()), part->contentsRect().width())
        << "the status text is cut off";
    EXPECT_EQ(control<QListWidget>("账号显示表")->count(), 2);
}

TEST_F(MainWindowTest, LoginWithCaptchaThroughTheWindow)
{
    startService(twoAccounts);
    open();
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    QTest::keyClicks(control("编辑框1"), QStringLiteral("carol"));
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pc"));
    QTest::mouseClick(control("选择框1"), Qt::LeftButton);
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return !control<QLabel>("图片框1")->pixmap().isNull(); }));
    EXPECT_TRUE(control<QLineEdit>("编辑框3")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("编辑框3")->text().isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
    QTest::keyClicks(control("编辑框3"), QStringLiteral("x7yz"));
    saveScreenshot(*window, QStringLiteral("main-captcha"));

    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    // The reloaded accounts and the login's outcome (the used captcha
    // cleared) reach the window each in its own time.
    ASSERT_TRUE(serveUntil([&] {
        return control<QListWidget>("账号显示表")->count() == 1 && control<QLabel>("图片框1")->pixmap().isNull();
    }));
    EXPECT_TRUE(control<QLineEdit>("编辑框3")->text().isEmpty());
    EXPECT_TRUE(context->state.captchaId.empty());
    const auto stored = readAccountFile(*context).accounts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].userName, "carol");
    EXPECT_EQ(stored[0].bduss, "BDUSS=tokC");
    // A new account: back to the command panel.
    EXPECT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
}

TEST_F(MainWindowTest, LoginWithoutRememberingStoresNothing)
{
    startService(twoAccounts);
    open();
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("alice"));
    control<QLineEdit>("编辑框2")->setText(QStringLiteral("pa"));
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    // The login runs on the command queue; its state is read once it is over.
    ASSERT_TRUE(serveUntil([&] { return !context->state.loginActive.load(); }));
    work.commands.waitUntilIdle();
    EXPECT_EQ(context->state.loginBduss, "BDUSS=tokA");
    EXPECT_TRUE(readAccountFile(*context).accounts.empty());
    EXPECT_EQ(control<QListWidget>("账号显示表")->count(), 0);
}

TEST_F(MainWindowTest, PickingASavedAccountFillsTheLoginBoxes)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* list = control<QListWidget>("账号显示表");
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);

    // A release with nothing selected changes nothing.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(5, 55));
    QTest::qWait(20);
    EXPECT_TRUE(control<QLineEdit>("编辑框1")->text().isEmpty());

    const QRect bobRow = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bobRow.center());
    ASSERT_TRUE(serveUntil([&] { return control<QLineEdit>("编辑框1")->text() == QStringLiteral("bob"); }));
    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("pb"));
    EXPECT_FALSE(list->isVisible()) << "the list closes after a pick";

    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    QTest::mousePress(control("画板1"), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_FALSE(list->isVisible());
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(MainWindowTest, TheWindowOpensWhereItWasLeft)
{
    startService(twoAccounts);
    const QString place = QString::fromStdString((dir / "config/window.conf").string());
    window = std::make_unique<ui::MainWindow>(context, work);
    window->rememberPlaceIn(place);
    EXPECT_EQ(window->pos(), QPoint(50, 50)) << "the first time at its designed place";
    window->show();
    window->move(180, 90);
    ASSERT_TRUE(serveUntil([&] { return window->pos() == QPoint(180, 90); }));
    window->close();

    ProgramWork otherWork;
    ui::MainWindow next(context, otherWork);
    next.rememberPlaceIn(place);
    EXPECT_EQ(next.pos(), QPoint(180, 90));
    // A place no screen shows any more is not used.
    {
        QSettings file(place, QSettings::IniFormat);
        file.setValue(QStringLiteral("MainWindow/position"), QPoint(-30000, -30000));
    }
    ui::MainWindow offScreen(context, otherWork);
    offScreen.rememberPlaceIn(place);
    EXPECT_EQ(offScreen.pos(), QPoint(50, 50));
}

TEST(ProgramLanguage, QtsOwnButtonsSpeakChineseAndWindowsCarryTheIcon)
{
    const std::unique_ptr<QMessageBox> question(ui::MessageBoxes::build(
        {QStringLiteral("真的要删除账号： [a] 吗？"), QStringLiteral("信息："), ui::MessageBoxes::Icon::none, true}));
    EXPECT_EQ(question->button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("是(Y)"));
    EXPECT_EQ(question->button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("否(N)"));
    const std::unique_ptr<QMessageBox> note(ui::MessageBoxes::build(
        {QStringLiteral("保存成功！"), QStringLiteral("信息："), ui::MessageBoxes::Icon::none, false}));
    EXPECT_EQ(note->button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST(SummaryBox, LooksRight)
{
    // A long list, as a day with many failures gives.
    QString failed;
    for (int i = 0; i < 24; ++i)
        failed += QStringLiteral("[%1],").arg(i % 3 ? QStringLiteral("英雄联盟%1").arg(i) : QStringLiteral("linux%1").arg(i));
    ui::MessageBoxes::Shown summary{
        QStringLiteral("签到完毕！\r\n\r\n本次签到失败的贴吧有：\r\n") + failed
            + QStringLiteral("\r\n\r\n其中补签失败的有：\r\n[李毅],\r\n\r\n其中已跳过：\r\n[B1],"
                             "\r\n\r\n未能获取关注的贴吧、本次没有签到这些贴吧的账号：\r\n[alice],[张三],"),
        QStringLiteral("任务完成"), ui::MessageBoxes::Icon::information, false};
    const std::unique_ptr<QMessageBox> box(ui::MessageBoxes::build(summary));
    box->show();
    QTest::qWait(50);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("任务完成"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // Wide enough for its title beside the window manager's buttons, and the
    // lists wrap inside a screen.
    EXPECT_LE(box->width(), 640);
    saveScreenshot(*box, QStringLiteral("summary-box"));

    // Wide enough for its caption beside the window manager's buttons, however short the text.
    const std::unique_ptr<QMessageBox> quiet(ui::MessageBoxes::build(
        {QStringLiteral("签到完毕！\r\n\r\n\r\n\r\n\r\n"), QStringLiteral("任务完成"),
         ui::MessageBoxes::Icon::information, false}));
    quiet->show();
    QTest::qWait(50);
    EXPECT_GE(quiet->width(), 320);
    saveScreenshot(*quiet, QStringLiteral("summary-box-all-signed"));
}

TEST(SingleInstanceLock, ASecondWindowOnTheSameDirectoryIsRefused)
{
    TempDir dir;
    const QString dataDir = QString::fromStdString(dir.path().string());
    const ui::SingleInstance first(dataDir);
    ASSERT_TRUE(first.acquired());

    ScriptedBoxes boxes;
    ui::ProgramOptions options;
    options.dataDir = dataDir;
    EXPECT_EQ(ui::runWindowProgram(options), 1);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("已经在使用这个数据目录"))) << boxes.texts()[0].toStdString();
    EXPECT_FALSE(fs::exists(dir / "Sign.dat")) << "nothing was started";
}

TEST(SingleInstanceLock, ARelativeHomeStillLocksTheDirectoryItNames)
{
    // The program enters its data directory before it locks it, so a
    // relative path would name a directory inside itself.
    TempDir dir;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    fs::current_path(dir.path());
    qputenv("HOME", "home");
    qunsetenv("XDG_DATA_HOME");
    const ui::ProgramOptions defaults = ui::windowOptions(std::nullopt);
    const ui::ProgramOptions named = ui::windowOptions(std::string("d"));
    // Earlier tests leave the process in data directories that are gone.
    fs::current_path(fs::temp_directory_path());
    qputenv("HOME", oldHome);
    if (!oldDataHome.isNull())
        qputenv("XDG_DATA_HOME", oldDataHome);

    EXPECT_EQ(defaults.dataDir.toStdString(), (dir.path() / "home/.local/share/dovrane").string());
    EXPECT_EQ(named.dataDir.toStdString(), (dir.path() / "d").string());
}

TEST(SingleInstanceLock, TheLockOfADeadProcessIsTakenOver)
{
    TempDir dir;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    {
        std::ofstream lock(dir / "dovrane-window.lock");
        lock << child << "\ndovrane\n" << QSysInfo::machineHostName().toStdString() << "\n";
    }
    const ui::SingleInstance instance(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(instance.acquired());
}

} // namespace
} // namespace dovrane::test
