// Where a person got stuck in the windows, each met as a person meets it:
// the new-version notice, a wrong captcha answer, Return on the login
// button, the login panel reopened, the status bar during a pause, a window
// restored off the screen, the settings window on a small screen, a second
// start on the same data directory, and the boxes' icons.

#include "main_window_fixture.h"

#include "commands/autostart.h"
#include "program/version.h"
#include "ui/instance_channel.h"
#include "ui/screen_fit.h"
#include "ui/settings_window.h"
#include "ui/status_text.h"
#include "ui/update_notice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <thread>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

// Takes the web addresses the program opens, in place of a browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "take");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "take");
    }
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList urls;
public slots:
    void take(const QUrl& url) { urls.append(url.toString()); }
};

// A visible message box whose text starts with `start`, or null.
QMessageBox* boxStartingWith(const QString& start)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text().startsWith(start))
            return box;
    }
    return nullptr;
}

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool onItsScreen(const QWidget& window)
{
    const QScreen* screen = window.screen();
    return screen && screen->availableGeometry().contains(window.frameGeometry());
}

const std::string accounts = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]},
    {"user": "bob", "password": "pb", "bduss": "tokB", "forums": ["B1"]},
    {"user": "carol", "password": "pc", "bduss": "tokC", "captcha": true, "captcha_answer": "x7yz"}],
    "update_text": "NewVer:1.6.2 END;"})";

class WindowFaults : public MainWindowFixture {
protected:
    ~WindowFaults() override
    {
        // A restarted window works with a work of its own, which goes with this class.
        if (current != &work) {
            serveUntil([&] { return !current->signRuns.busy(); });
            window.reset();
        }
    }

    QString placeFile() const { return QString::fromStdString((dir / "config/window.conf").string()); }

    // Opens the window keeping its place (and the versions announced) in the test's file.
    void openRemembering()
    {
        window = std::make_unique<ui::MainWindow>(context, *current);
        window->rememberPlaceIn(placeFile());
        bool started = false;
        QObject::connect(window.get(), &ui::MainWindow::startupFinished, window.get(), [&] { started = true; });
        window->show();
        ASSERT_TRUE(serveUntil([&] { return started; }));
    }
    void activate()
    {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
    void showLoginPanel()
    {
        QTest::mousePress(control("账号登陆"), Qt::LeftButton);
        ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    }
    // Serves the window until every command queued so far has run.
    void serveQueue()
    {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        current->commands.submit([reached] { reached->store(true); });
        ASSERT_TRUE(serveUntil([&] { return reached->load(); }));
    }
    bool noticeScripted() const
    {
        for (const QString& text : boxes.texts())
            if (text.startsWith(QStringLiteral("有新版本！")))
                return true;
        return false;
    }
    // Closes the window and opens a new one on the same files, as a restart does.
    void restart()
    {
        serveUntil([&] { return !current->signRuns.busy(); });
        window->close();
        window.reset();
        laterWorks.push_back(std::make_unique<ProgramWork>());
        current = laterWorks.back().get();
        openRemembering();
    }
    ProgramWork* current = &work;
    std::vector<std::unique_ptr<ProgramWork>> laterWorks;
};

// "确定" on "有新版本！" ended the program. Now the notice names the version,
// "以后再说" (also Return's and Escape's) keeps everything running, the same
// version is not announced again, and only "下载" opens the page.
TEST_F(WindowFaults, ANewVersionIsOfferedOnceAndTheProgramKeepsRunning)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]}],
        "update_text": "NewVer:1.7.0 END;"})");
    storeAccounts({{"alice", "pa", "tokA"}});
    OpenedUrls opened;
    ScriptedBoxes::realBoxes();
    openRemembering();

    ASSERT_TRUE(serveUntil([&] { return boxStartingWith(QStringLiteral("有新版本！")) != nullptr; }));
    QMessageBox* notice = boxStartingWith(QStringLiteral("有新版本！"));
    EXPECT_EQ(notice->text(), QStringLiteral("有新版本！\n新版本：1.7.0，当前版本：%1").arg(QString::fromLatin1(programVersion)));
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the notice blocks the main window";
    ASSERT_EQ(notice->buttons().size(), 2);
    QAbstractButton* later = buttonNamed(notice, QStringLiteral("以后再说"));
    ASSERT_NE(later, nullptr);
    ASSERT_NE(buttonNamed(notice, QStringLiteral("下载")), nullptr);
    EXPECT_EQ(notice->defaultButton(), later) << "Return says later";
    EXPECT_EQ(notice->escapeButton(), later);
    saveScreenshot(*notice, QStringLiteral("update-notice"));

    QTest::keyClick(notice, Qt::Key_Escape);
    ASSERT_TRUE(serveUntil([&] { return boxStartingWith(QStringLiteral("有新版本！")) == nullptr; }));
    QTest::qWait(200);
    EXPECT_TRUE(window->isVisible()) << "the program ended";
    EXPECT_TRUE(opened.urls.isEmpty()) << "a page opened without 下载";
    EXPECT_EQ(QSettings(placeFile(), QSettings::IniFormat).value(QStringLiteral("Update/announcedVersion")).toString(),
              QStringLiteral("1.7.0"));

    // The program still signs.
    boxes.install();
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }, 30000));
    EXPECT_EQ(service->signedForums().size(), 1u);
    EXPECT_TRUE(window->isVisible());

    // Restarted: the same version is not announced again.
    restart();
    ASSERT_TRUE(serveUntil([&] { return service->requestsTo("/update.txt").size() == 2; }));
    serveQueue();
    QTest::qWait(200);
    EXPECT_FALSE(noticeScripted()) << "the same version was announced again";

    // A later version is; "下载" opens the page, and the program runs on.
    ASSERT_TRUE(service->setScenario(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA",
        "forums": ["A1"]}], "update_text": "NewVer:1.8.0 END;"})"));
    ScriptedBoxes::realBoxes();
    restart();
    ASSERT_TRUE(serveUntil([&] { return boxStartingWith(QStringLiteral("有新版本！")) != nullptr; }));
    notice = boxStartingWith(QStringLiteral("有新版本！"));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("1.8.0")));
    QTest::mouseClick(buttonNamed(notice, QStringLiteral("下载")), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QStringList{QString::fromStdString(service->url("/download"))});
    QTest::qWait(200);
    EXPECT_TRUE(window->isVisible()) << "the program ended after 下载";
    boxes.install();
}

// After "验证码错误" the picture box was empty and the next answer went
// without a captcha. Now the refusal's new picture is fetched and shown, the
// account and password stay, and the answer box is empty and has the focus.
TEST_F(WindowFaults, AWrongCaptchaAnswerShowsTheNewPicture)
{
    startService(accounts);
    open();
    activate();
    showLoginPanel();
    QTest::keyClicks(control("编辑框1"), QStringLiteral("carol"));
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pc"));
    QTest::mouseClick(control("选择框1"), Qt::LeftButton);
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    // The picture shows a moment before the login command has ended; a click before that is ignored.
    ASSERT_TRUE(serveUntil([&] { return !control<QLabel>("图片框1")->pixmap().isNull() && !context->state.loginActive; }));
    const QImage firstPicture = control<QLabel>("图片框1")->pixmap().toImage();

    QTest::keyClicks(control("编辑框3"), QStringLiteral("nope"));
    QTest::keyClick(control("编辑框3"), Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return service->requestsTo("/cgi-bin/genimage").size() == 2
                                        && !context->state.loginActive; }));
    // The outcome reaches the window after the command: the new picture, then the box.
    ASSERT_TRUE(serveUntil([&] { return !boxes.texts().isEmpty(); }));
    ASSERT_FALSE(control<QLabel>("图片框1")->pixmap().isNull());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("登陆失败！验证码输入错误")});
    EXPECT_NE(control<QLabel>("图片框1")->pixmap().toImage(), firstPicture) << "the old picture is still shown";
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("carol"));
    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("pc"));
    EXPECT_TRUE(control<QLineEdit>("编辑框3")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>("编辑框3")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框3"));
    saveScreenshot(*window, QStringLiteral("main-captcha-again"));

    QTest::keyClicks(control("编辑框3"), QStringLiteral("X7YZ"));
    QTest::keyClick(control("编辑框3"), Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return readAccountFile(*context).accounts.size() == 1; }));
    // The request log: the picture fetched again, the second answer sent with the new captcha.
    const auto logins = service->requestsTo("/c/s/login");
    const auto pictures = service->requestsTo("/cgi-bin/genimage");
    ASSERT_EQ(logins.size(), 3u);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_FALSE(logins[0].formField("vcode").has_value());
    EXPECT_EQ(logins[1].formField("vcode"), "nope");
    EXPECT_EQ(logins[1].formField("vcode_md5"), pictures[0].query);
    EXPECT_EQ(logins[2].formField("vcode"), "X7YZ");
    EXPECT_EQ(logins[2].formField("vcode_md5"), pictures[1].query);
    EXPECT_NE(pictures[0].query, pictures[1].query);
}

// Return on the focused "登陆" did nothing; Space did.
TEST_F(WindowFaults, ReturnOnTheFocusedLoginButtonLogsIn)
{
    startService(accounts);
    open();
    activate();
    showLoginPanel();
    QTest::keyClicks(control("编辑框1"), QStringLiteral("alice"));
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pa"));
    control("按钮1")->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control("按钮1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return context->state.loginBduss == "BDUSS=tokA"; }));
    EXPECT_EQ(service->requestsTo("/c/s/login").size(), 1u);
    EXPECT_TRUE(boxes.shown().empty());
}

// Reopened, the panel kept the last account and password, and typing
// appended to them; a pick from "︾" left the list open.
TEST_F(WindowFaults, TheReopenedLoginPanelTakesNewTypingAndThePickedListCloses)
{
    startService(accounts);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    activate();
    showLoginPanel();
    QTest::keyClicks(control("编辑框1"), QStringLiteral("alice"));
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pa"));
    QTest::keyClick(control("编辑框2"), Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));

    showLoginPanel();
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框1"));
    EXPECT_TRUE(control<QLineEdit>("编辑框2")->text().isEmpty()) << "the last password stays in the panel";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("bob")) << "typing appended to the old account";

    auto* list = control<QListWidget>("账号显示表");
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(serveUntil([&] { return control<QLineEdit>("编辑框1")->text() == QStringLiteral("alice"); }));
    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("pa"));
    EXPECT_FALSE(list->isVisible()) << "the list stays open after a pick";
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框2"));
}

// The pause notice was cut: "[gamma]签到过快，暂亻".
TEST_F(WindowFaults, ThePauseNoticeIsReadWholeAndALongNameGivesWay)
{
    startService(accounts);
    open();
    const QLabel* part = window->controls().statusParts[0];
    const auto fits = [](const QLabel* label) {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    const QString pause = QStringLiteral("[gamma]签到过快，暂停10秒");
    window->setStatusPart(0, pause);
    EXPECT_EQ(part->text(), pause);
    EXPECT_TRUE(fits(part)) << part->text().toStdString();
    saveScreenshot(*window, QStringLiteral("status-pause"));

    const QString longName = QStringLiteral("[一个非常非常长的百度账号名字]签到过快，暂停120秒");
    window->setStatusPart(0, longName);
    EXPECT_TRUE(part->text().endsWith(QStringLiteral("]签到过快，暂停120秒"))) << part->text().toStdString();
    EXPECT_TRUE(part->text().startsWith(QStringLiteral("[一"))) << part->text().toStdString();
    EXPECT_TRUE(part->text().contains(QChar(0x2026)));
    EXPECT_TRUE(fits(part)) << part->text().toStdString();
    EXPECT_EQ(part->toolTip(), longName) << "the whole text is at hand";
    // The counts beside it stay whole.
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(fits(window->controls().statusParts[i])) << i;
    saveScreenshot(*window, QStringLiteral("status-pause-long-name"));

    window->setStatusPart(0, QStringLiteral("Qelvora"));
    EXPECT_EQ(part->width(), 130) << "part 0 keeps its width when idle";
}

TEST(StatusText, ElidesTheNameNeverTheRest)
{
    const QFontMetrics metrics(QApplication::font());
    struct Case {
        QString text;
        int width;
        QString mustEnd;
    };
    const QString wait = QStringLiteral("签到过快，暂停10秒");
    const Case cases[] = {
        {QStringLiteral("[g]") + wait, 400, QStringLiteral("[g]") + wait},
        {QStringLiteral("[gammagammagammagamma]") + wait, metrics.horizontalAdvance(QStringLiteral("[gam…]") + wait),
         QStringLiteral("]") + wait},
        {QStringLiteral("no brackets at all in this long text"), 60, QStringLiteral("…")},
    };
    for (const Case& each : cases) {
        const QString shown = ui::fitStatusText(each.text, metrics, each.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), each.width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(each.mustEnd)) << shown.toStdString();
    }
}

// Closed at (600,500) and restarted at another scale, the window opened
// with only a corner on the screen.
TEST_F(WindowFaults, ARestoredWindowLiesWhollyOnTheScreen)
{
    startService(accounts);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        fs::create_directories(dir / "config");
        QSettings place(placeFile(), QSettings::IniFormat);
        place.setValue(QStringLiteral("MainWindow/position"), screen.bottomRight() - QPoint(20, 20));
    }
    openRemembering();
    ASSERT_TRUE(serveUntil([&] { return window->width() < 400; }));
    EXPECT_TRUE(onItsScreen(*window)) << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().y();
    // Moved no further than needed: against the screen's right and bottom edges.
    EXPECT_EQ(window->frameGeometry().right(), screen.right());
    EXPECT_EQ(window->frameGeometry().bottom(), screen.bottom());
}

TEST(ScreenFit, AWindowGoesWhollyOntoTheScreenHoldingMostOfIt)
{
    const QRect left(0, 0, 1280, 1024);
    const QRect right(1280, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> screens;
        QPoint expected;
    };
    const Case cases[] = {
        {"already_on_screen", QRect(600, 500, 380, 162), {left}, QPoint(600, 500)},
        {"a_corner_on_screen", QRect(1197, 940, 380, 162), {left}, QPoint(900, 862)},
        {"above_and_left", QRect(-100, -50, 380, 162), {left}, QPoint(0, 0)},
        {"mostly_on_the_second_screen", QRect(1200, 100, 380, 162), {left, right}, QPoint(1280, 100)},
        {"mostly_on_the_first_screen", QRect(1000, 100, 380, 162), {left, right}, QPoint(900, 100)},
        {"on_no_screen_goes_to_the_nearest", QRect(5000, 200, 380, 162), {left, right}, QPoint(2820, 200)},
        {"larger_than_the_screen_keeps_its_corner_on_it", QRect(100, 100, 1400, 300), {left}, QPoint(0, 100)},
    };
    for (const Case& each : cases)
        EXPECT_EQ(ui::placeOnScreen(each.frame, each.screens), each.expected) << each.name;
}

// At 200 % the settings window was larger than the screen.
TEST_F(WindowFaults, TheSettingsWindowFitsTheScreenAndScrollsInside)
{
    startService(accounts);
    open();
    QTest::mousePress(control("软件设置"), Qt::LeftButton);
    auto* settings = window->findChild<ui::SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(serveUntil([&] { return settings->isVisible(); }));
    EXPECT_TRUE(onItsScreen(*settings)) << settings->width() << "x" << settings->height() << " on "
                                        << settings->screen()->availableGeometry().width() << "x"
                                        << settings->screen()->availableGeometry().height();
    // Whatever the screen, every control can be brought into view.
    auto* area = findControl<QScrollArea>(*settings, "设置滚动区");
    auto* clearLog = findControl<QPushButton>(*settings, "按钮4");
    findControl<QScrollBar>(*settings, "纵向滚动条1")->setValue(100);
    area->ensureWidgetVisible(clearLog);
    QTest::qWait(20);
    const QRect inView = area->viewport()->rect();
    const QRect button(clearLog->mapTo(area->viewport(), QPoint(0, 0)), clearLog->size());
    EXPECT_TRUE(inView.contains(button)) << "清除所有 cannot be reached";
    const bool roomy = settings->screen()->availableGeometry().height() >= 422 + 40;
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, !roomy);
    saveScreenshot(*settings, QStringLiteral("settings-on-screen"));
    settings->close();
}

// "取消开机自启" was enabled with nothing to cancel.
TEST_F(WindowFaults, CancellingTheAutostartEntryIsOfferedOnlyWhileOneExists)
{
    startService(accounts);
    const fs::path autostart = dir / "config/autostart";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    open();
    const auto openSettings = [&] {
        QTest::mousePress(control("软件设置"), Qt::LeftButton);
        auto* settings = window->findChild<ui::SettingsWindow*>();
        EXPECT_TRUE(serveUntil([&] { return settings && settings->isVisible(); }));
        return settings;
    };
    ui::SettingsWindow* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(findControl<QPushButton>(*settings, "按钮1")->isEnabled());
    settings->close();
    ASSERT_TRUE(serveUntil([&] { return window->findChild<ui::SettingsWindow*>() == nullptr; }));

    ASSERT_TRUE(registerAutostart(currentExecutable(), dir.path(), autostart));
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    auto* cancel = findControl<QPushButton>(*settings, "按钮1");
    EXPECT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("返回值：真"));
    EXPECT_FALSE(autostartEntryExists(autostart));
    EXPECT_FALSE(cancel->isEnabled());
    settings->close();
    qunsetenv("XDG_CONFIG_HOME");
}

// A second start showed "OK" in English and left the running window where
// it was. The running window now answers on its channel: raised, active, and
// its status bar says why.
TEST_F(WindowFaults, ASecondStartBringsTheRunningWindowToTheFront)
{
    startService(accounts);
    open();
    const QString dataDir = QString::fromStdString(dir.path().string());
    ui::InstanceChannel channel(dataDir);
    QObject::connect(&channel, &ui::InstanceChannel::raiseRequested, window.get(), &ui::MainWindow::bringToFront);
    ASSERT_TRUE(channel.listen());
    auto* other = new QWidget;
    other->show();
    other->activateWindow();
    QApplication::setActiveWindow(other);
    ASSERT_TRUE(serveUntil([&] { return QApplication::activeWindow() == other; }));

    std::atomic<int> answered{-1};
    std::thread secondStart([&] { answered = ui::InstanceChannel::askToRaise(dataDir) ? 1 : 0; });
    EXPECT_TRUE(serveUntil([&] { return answered.load() >= 0; }));
    secondStart.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_TRUE(serveUntil([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_TRUE(window->controls().statusBar->currentMessage().contains(QStringLiteral("已经在运行")));
    delete other;

    // Nobody listening: the later start is told so and goes its own way.
    TempDir elsewhere;
    EXPECT_FALSE(ui::InstanceChannel::askToRaise(QString::fromStdString(elsewhere.path().string()), 500));
}

// Boxes' icons are drawn for the screen's density, so they stay sharp at 200 %.
TEST(BoxIcons, AreDrawnAtTheScreensDensity)
{
    for (const auto icon : {ui::MessageBoxes::Icon::information, ui::MessageBoxes::Icon::warning}) {
        const std::unique_ptr<QMessageBox> box(
            ui::MessageBoxes::build({QStringLiteral("保存成功！"), QStringLiteral("信息："), icon, false}));
        const QPixmap pixmap = box->iconPixmap();
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.devicePixelRatio(), qApp->devicePixelRatio());
        EXPECT_EQ(pixmap.width(), qRound(32 * qApp->devicePixelRatio()));
        for (const QAbstractButton* button : box->buttons())
            EXPECT_TRUE(button->icon().isNull()) << "a bitmap icon on " << button->text().toStdString();
        box->show();
        QTest::qWait(20);
        saveScreenshot(*box, icon == ui::MessageBoxes::Icon::warning ? QStringLiteral("box-warning")
                                                                     : QStringLiteral("box-information"));
    }
}

} // namespace
} // namespace dovrane::test

#include "window_faults_test.moc"
