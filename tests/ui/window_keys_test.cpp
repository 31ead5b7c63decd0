// The windows as a person handles them: Return, Escape and Tab in every
// window, the answers a message box gives by default, the login panel from
// the keyboard, and what the windows say when something did not work.

#include "main_window_fixture.h"

#include "store/settings_file.h"
#include "ui/about_window.h"
#include "ui/my_forums_window.h"
#include "ui/settings_window.h"
#include "ui/token_login_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <functional>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;
using Answer = ui::MessageBoxes::Answer;

const std::string twoAccounts = R"({"accounts": [
    {"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2"]},
    {"user": "bob", "password": "pb", "bduss": "tokB", "forums": ["B1"]}]})";

// A message box on the screen showing `text`, or null.
QMessageBox* shownBox(const QString& text)
{
    // Qt lists hidden top-level widgets too, so a box that has been closed but not yet destroyed
    // is passed over by the visibility check. The text must match in full.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// Acts on a message box once it shows. A modal box runs its own event loop
// (inside the test's), so it is met by a timer that runs in that loop.
class WhenShown {
public:
    // Polling starts here, so the object must exist before the click that opens the box. The slot
    // holds `this`, so the object must stay where it is; the timer is also the connection's
    // context, which ends the connection with it.
    WhenShown(std::function<bool(QMessageBox*)> pick, std::function<void(QMessageBox*)> act)
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, pick = std::move(pick), act = std::move(act)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && pick(box)) {
                    // Stopped before act runs: act may spin the event loop, and another tick would
                    // then act on the same box twice. As done_ is set first as well, done() tells
                    // that the action has begun, not that the box has closed.
                    poll_.stop();
                    done_ = true;
                    act(box);
                    return;
                }
            }
        });
        poll_.start(20);
    }
    // Wait for the box to disappear too (see shownBox) before relying on what its answer did.
    bool done() const { return done_; }

private:
    QTimer poll_;
    bool done_ = false;
};

// Presses a key where the keyboard's focus is, as a person at the keyboard does.
void press(Qt::Key key)
{
    // The target is looked up at each press, so two presses in a row may reach different widgets
    // if the first one moves the focus. A failed assertion here leaves this helper but not the
    // calling test.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, key);
}

// Steps shared by the keyboard tests. They start the service first, then write accounts or other
// files where needed, and call open() after that, so the window finds everything in place when it
// loads.
class WindowKeys : public MainWindowFixture {
protected:
    // Opens a window from one of the main window's buttons and makes it active. A function
    // returning a value cannot use ASSERT, so a missing dialog is recorded as a failure and null
    // comes back; callers assert on it before use.
    template <typename Dialog> Dialog* openFrom(const char* button)
    {
        // The press alone opens the dialog, with no release needed, and the dialog must exist as a
        // child by the time the press returns.
        QTest::mousePress(control(button), Qt::LeftButton);
        Dialog* dialog = window->findChild<Dialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(serveUntil([&] { return dialog->isVisible(); }));
            // press() goes by the application's focus widget, which belongs to the active window.
            // Without activation, setFocus in the dialog would not make its widget the target.
            dialog->activateWindow();
            QApplication::setActiveWindow(dialog);
        }
        return dialog;
    }
    // Names repeat between windows (按钮2 is in the main, the settings and the forums window), so
    // the lookup is tied to the dialog given.
    template <typename Widget> static Widget* in(QWidget* dialog, const char* name)
    {
        return findControl<Widget>(*dialog, name);
    }
    // Goes to the account file rather than to the widgets, so it shows what has really been kept.
    std::size_t storedAccounts() const { return readAccountFile(*context).accounts.size(); }
    // Matches the start only, because the account's name follows it, and skips plain messages,
    // which ask nothing.
    bool askedAbout(const QString& start) const
    {
        for (const auto& box : boxes.shown())
            if (box.question && box.text.startsWith(start))
                return true;
        return false;
    }
    // Serves the window until every command queued so far has run (they may
    // need the window's thread for their boxes).
    void serveQueue()
    {
        // Shared, because the command may still be queued when the wait below gives up and this
        // function returns; its own share keeps the flag alive. Atomic, because it is set and read
        // on different threads.
        auto reached = std::make_shared<std::atomic<bool>>(false);
        work.commands.submit([reached] { reached->store(true); });
        ASSERT_TRUE(serveUntil([&] { return reached->load(); }));
    }
    void activate()
    {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
};

// "删除账号" was the window's first button and so Return's: two presses in
// a box deleted the first account even for a user who says yes to all.
TEST_F(WindowKeys, ReturnInTheSettingsWindowSavesAndNeverDeletes)
{
    startService(twoAccounts);
    // Two accounts are stored, so a wrong deletion would show as a count below two at the end.
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    auto* choice = in<QComboBox>(settings, "组合框1");
    // An index of -1 is a combo box with nothing chosen; the delete button has to stay disabled as
    // long as that holds.
    EXPECT_EQ(choice->currentIndex(), -1) << "an account was chosen for deletion before the user chose one";
    EXPECT_FALSE(in<QPushButton>(settings, "按钮3")->isEnabled());
    EXPECT_TRUE(in<QPushButton>(settings, "按钮2")->isDefault());

    // Three boxes with two presses each make six saves, and each save shows two messages. Hence
    // both texts are expected six times.
    for (const char* box : {"编辑框3", "编辑框4", "选择框1"}) {
        in<QWidget>(settings, box)->setFocus();
        press(Qt::Key_Return);
        press(Qt::Key_Return);
    }
    serveQueue();
    // Waiting for the sixth of one message lets the last save finish before the other message is
    // counted and the file is read.
    serveUntil([&] { return boxes.texts().count(QStringLiteral("已经保存数据")) == 6; });
    EXPECT_EQ(boxes.texts().count(QStringLiteral("保存成功！")), 6) << "Return saves";
    EXPECT_FALSE(askedAbout(QStringLiteral("真的要删除账号"))) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(storedAccounts(), 2u);
    EXPECT_TRUE(settings->isVisible());
}

// The question itself answers No to Return.
TEST_F(WindowKeys, TheDeletionQuestionDefaultsToNo)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    open();
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    auto* choice = in<QComboBox>(settings, "组合框1");
    choice->setFocus();
    // Down moves the choice from -1 to 0, which is alice, and that enables the delete button. The
    // question below therefore names her.
    press(Qt::Key_Down);
    ASSERT_EQ(choice->currentIndex(), 0);
    ASSERT_TRUE(in<QPushButton>(settings, "按钮3")->isEnabled());

    // From here to boxes.install() real message boxes appear on the screen. A scripted answer
    // would say nothing about the default button or the parent window.
    ScriptedBoxes::realBoxes();
    const QString question = QStringLiteral("真的要删除账号： [alice] 吗？");
    // Set up before the click, since a modal box can hold mouseClick until it is answered; code
    // after the click would come too late to answer it.
    WhenShown answer([&](QMessageBox* box) { return box->text() == question; },
                     [&](QMessageBox* box) {
                         EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                         // Over the window it belongs to, not at the screen's corner.
                         EXPECT_EQ(box->parentWidget(), settings);
                         saveScreenshot(*box, QStringLiteral("delete-question"));
                         // Sent to the box itself, not to one of its buttons, so that the dialog's
                         // own handling of Return picks the default button.
                         QTest::keyClick(box, Qt::Key_Return);
                     });
    QTest::mouseClick(in<QPushButton>(settings, "按钮3"), Qt::LeftButton);
    // Both conditions are needed: done() turns true before Return is sent, and the box's absence
    // alone would also hold before it ever showed.
    ASSERT_TRUE(serveUntil([&] { return answer.done() && shownBox(question) == nullptr; }));
    // A deletion queued in spite of the No would have run by now, so the two counts below would
    // show it.
    serveQueue();
    boxes.install();
    EXPECT_EQ(storedAccounts(), 2u);
    EXPECT_EQ(choice->count(), 2);
}

// Three cases in one run: unchanged, changed and answered No, changed and answered Yes. The
// recorded boxes add up over the test, so the first case has to leave none for the later count of
// one to mean one question.
TEST_F(WindowKeys, EscapeInTheSettingsWindowAsksBeforeDroppingChanges)
{
    startService(twoAccounts);
    open();
    // Unchanged: Escape closes at once.
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    in<QWidget>(settings, "编辑框4")->setFocus();
    press(Qt::Key_Escape);
    // Closed here means destroyed, not hidden: the window is no longer a child of the main one.
    // `settings` points to nothing after this and is fetched again below.
    ASSERT_TRUE(serveUntil([&] { return window->findChild<ui::SettingsWindow*>() == nullptr; }));
    EXPECT_TRUE(boxes.shown().empty());

    settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    in<QLineEdit>(settings, "编辑框3")->setFocus();
    // Focus set from code does not select the text, so Backspace takes away the one digit and "8"
    // then stands alone. Without it the new digit would be added to the old one.
    press(Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
    // The scripted answer has to be set before the key that raises the question.
    boxes.answerQuestions(Answer::no);
    press(Qt::Key_Escape);
    // Something that must not happen cannot be waited for, so a short fixed pause gives a second
    // question or a wrongly closing window time to show.
    QTest::qWait(50);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].question);
    EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("软件设置"));
    EXPECT_TRUE(settings->isVisible()) << "No keeps the changes on the screen";
    EXPECT_EQ(in<QLineEdit>(settings, "编辑框3")->text(), QStringLiteral("8"));

    boxes.answerQuestions(Answer::yes);
    press(Qt::Key_Escape);
    ASSERT_TRUE(serveUntil([&] { return window->findChild<ui::SettingsWindow*>() == nullptr; }));
    // The edit to "8" went no further than the screen: the settings in memory still hold 5.
    EXPECT_EQ(copySettings(context->state).threadCount, 5) << "nothing was saved";
}

TEST_F(WindowKeys, ReturnInMyForumsNeverThrowsTheTicksAway)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}});
    open();
    auto* forums = openFrom<ui::MyForumsWindow>("查看贴吧");
    ASSERT_NE(forums, nullptr);
    auto* list = in<QTreeWidget>(forums, "超级列表框1");
    // The rows arrive some time after the window does; the two are alice's A1 and A2.
    ASSERT_TRUE(serveUntil([&] { return list->topLevelItemCount() == 2; }));
    // Everything the opening started has to be over before requests are counted below, or a late
    // listing would pass for a refresh caused by Return.
    serveQueue();
    QTest::qWait(50);
    // 按钮2 is the one that closes the window and 按钮3 the one that refreshes the list, so the
    // default decides what Return does to unsaved ticks.
    EXPECT_TRUE(in<QPushButton>(forums, "按钮2")->isDefault());
    EXPECT_FALSE(in<QPushButton>(forums, "按钮3")->isDefault());

    // Tick the first forum with the keyboard.
    list->setFocus();
    // Space toggles the current item, and focus on the list alone does not settle which one that
    // is.
    list->setCurrentItem(list->topLevelItem(0));
    press(Qt::Key_Space);
    ASSERT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // Opening the window has already sent listing requests, so the later check compares with this
    // count instead of with zero.
    const std::size_t listings = service->requestsTo("/f/like/mylike").size();

    // This answer stays in force for the question from 刷新 further down as well.
    boxes.answerQuestions(Answer::no);
    press(Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].question);
    EXPECT_TRUE(forums->isVisible());
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked) << "the tick is still there";
    EXPECT_EQ(service->requestsTo("/f/like/mylike").size(), listings) << "Return refreshed the list";
    // "刷新" asks too.
    QTest::mouseClick(in<QPushButton>(forums, "按钮3"), Qt::LeftButton);
    // No wait is needed: the scripted question is asked and answered inside the click.
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);

    // Saved, they close without a question.
    QTest::mouseClick(in<QPushButton>(forums, "按钮1"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("已经保存"));
    list->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return window->findChild<ui::MyForumsWindow*>() == nullptr; }));
    // Three in all: the question on Return, the question on 刷新 and the message 已经保存. A question on
    // this last close would make four.
    EXPECT_EQ(boxes.shown().size(), 3u);
}

TEST_F(WindowKeys, TheAboutWindowsLinksAndOkWorkFromTheKeyboard)
{
    startService(twoAccounts);
    open();
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    // The contact line is reached by Tab and opened with Return, like a link.
    auto* contact = in<QWidget>(settings, "透明标签1");
    EXPECT_NE(contact->focusPolicy() & Qt::TabFocus, 0);
    contact->setFocus();
    press(Qt::Key_Return);
    // This window hangs under the settings window and was opened with a key, so the steps of
    // openFrom are done by hand.
    auto* about = settings->findChild<ui::AboutWindow*>();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(serveUntil([&] { return about->isVisible(); }));
    about->activateWindow();
    QApplication::setActiveWindow(about);
    EXPECT_TRUE(findControl<QPushButton>(*about, "确定")->isDefault());

    // Counts the links opened through the window's signal, one for each.
    QSignalSpy opened(about, &ui::AboutWindow::opening);
    QStringList reached;
    // Four stops, three links and the OK button, are walked once round, so the starting point does
    // not matter. Space is pressed on the links but not on 确定, where it would close the window in
    // mid-walk; that gives three signals.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        reached.append(focused ? focused->objectName() : QString());
        if (focused && focused->objectName() != QStringLiteral("确定"))
            press(Qt::Key_Space);
    }
    for (const char* link : {"透明标签1", "透明标签5", "透明标签6"})
        EXPECT_TRUE(reached.contains(QString::fromUtf8(link))) << link << " " << reached.join(u',').toStdString();
    EXPECT_EQ(opened.count(), 3);
    // Return anywhere but on a link is the OK button's.
    findControl<QPushButton>(*about, "确定")->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return settings->findChild<ui::AboutWindow*>() == nullptr; }));
    EXPECT_TRUE(settings->isVisible());
}

// The login panel by keyboard alone: the focus follows the panel, Return
// moves on and logs in, Tab stays inside what is on the screen.
TEST_F(WindowKeys, TheLoginPanelFromTheKeyboard)
{
    startService(twoAccounts);
    open();
    // The main window must be active, or there would be no focus widget for press() to use.
    activate();
    control("账号登陆")->setFocus();
    press(Qt::Key_Space);
    // The canvas is at 0 at home and slides 418 pixels to the left to bring the login panel into
    // view. The focus is checked after the slide has ended.
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框1"));

    // Tab walks only through what is in view, and comes round again.
    const QRect view = window->rect().adjusted(0, 0, 0, -20);
    QStringList visited;
    // Ten presses are enough for more than one round. 编辑框1 has the focus at the start and is noted
    // only after a Tab, so finding it in the list shows that the focus came back to it.
    for (int i = 0; i < 10; ++i) {
        press(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        visited.append(focused->objectName());
        // Positions are relative to the canvas, which is itself shifted, so they are mapped to the
        // window first: a control at 500 on the canvas is at 82 in the window while the canvas is
        // at -418.
        const QRect where(focused->mapTo(window.get(), QPoint(0, 0)), focused->size());
        EXPECT_TRUE(view.contains(where.center())) << focused->objectName().toStdString() << " is out of view";
    }
    for (const char* name : {"编辑框1", "编辑框2", "选择框1", "按钮1"})
        EXPECT_TRUE(visited.contains(QString::fromUtf8(name))) << name;

    // Nothing typed: said, nothing sent, the empty box gets the focus.
    control("编辑框2")->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("请输入账号！")});
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框1"));
    QTest::keyClicks(control("编辑框1"), QStringLiteral("alice"));
    press(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框2")) << "Return in the account box goes on to the password";
    press(Qt::Key_Return);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("请输入密码！"));
    // A login queued by mistake would have been sent by now, which gives the empty request list
    // its meaning.
    serveQueue();
    EXPECT_TRUE(service->requestsTo("/c/s/login").empty());

    // A wrong password: the service's own words.
    QTest::keyClicks(control("编辑框2"), QStringLiteral("wrong"));
    press(Qt::Key_Return);
    // The third message: the missing account and the missing password came before it.
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().size() == 3; }));
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("登陆失败！您输入的帐号或密码有误"));
    EXPECT_EQ(service->requestsTo("/c/s/login").size(), 1u);
    // (A click while a login is still under way does nothing.)
    ASSERT_TRUE(serveUntil([&] { return !context->state.loginActive; }));

    // The right one: Return logs in, and the panel slides home.
    control<QLineEdit>("编辑框2")->selectAll();
    // The old text is selected, so typing replaces it; otherwise the password would become
    // "wrongpa".
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pa"));
    press(Qt::Key_Return);
    // The service holds the bare token "tokA"; the state keeps it in the form of a cookie, with
    // "BDUSS=" in front.
    ASSERT_TRUE(serveUntil([&] { return context->state.loginBduss == "BDUSS=tokA"; }));
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
    EXPECT_EQ(QApplication::focusWidget(), control("账号登陆"));
    // At home the login boxes are still children of the window and could take the focus unseen.
    // The rest of the window has no line edit on this walk, so meeting one means that Tab has
    // strayed.
    for (int i = 0; i < 5; ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->parentWidget(), control("画板1"));
        EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr)
            << "Tab walked into the login panel out of view";
    }

    // Escape takes the panel away again.
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(0, 0); }));
}

// Every position the canvas takes after the login button is clicked.
struct CanvasAfterLogin {
    const char* name;
    bool knownAccount;
    // The x positions in order; empty means that the canvas must not move at all.
    std::vector<int> lefts;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the struct. Failure
// messages then show the case's name instead of raw bytes.
void PrintTo(const CanvasAfterLogin& canvas, std::ostream* out)
{
    *out << canvas.name;
}

class RememberedLogin : public WindowKeys, public ::testing::WithParamInterface<CanvasAfterLogin> { };

// The known account starts with an old password and a stale token, so seeing "pa" in the file
// proves that this login was stored. In the new case the file has no account before it.
TEST_P(RememberedLogin, ThePanelStaysOrSlidesHomeOnce)
{
    startService(twoAccounts);
    if (GetParam().knownAccount)
        storeAccounts({{"alice", "old", "stale"}});
    open();
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    std::vector<int> lefts;
    // Connected only once the panel is fully in, so the slide outwards is not among the recorded
    // positions.
    QObject::connect(window.get(), &ui::MainWindow::canvasMoved, window.get(),
                     [&](QPoint position) { lefts.push_back(position.x()); });
    QTest::keyClicks(control("编辑框1"), QStringLiteral("alice"));
    QTest::keyClicks(control("编辑框2"), QStringLiteral("pa"));
    QTest::mouseClick(control("选择框1"), Qt::LeftButton);
    QTest::mouseClick(control("按钮1"), Qt::LeftButton);
    // The size is tested first because reading the first element of an empty list is undefined.
    ASSERT_TRUE(serveUntil([&] { return readAccountFile(*context).accounts.size() == 1
                                        && readAccountFile(*context).accounts[0].password == "pa"; }));
    serveQueue();
    // The known account's canvas stays at -418, and waiting there for 0 would run into the time
    // limit.
    if (!GetParam().lefts.empty()) {
        ASSERT_TRUE(serveUntil([&] { return control("画板1")->x() == 0; }));
    }
    // Leaves time for a second slide, or for one that should not come, to be recorded before the
    // comparison.
    QTest::qWait(300);
    EXPECT_EQ(lefts.size(), GetParam().lefts.size());
    EXPECT_EQ(lefts, GetParam().lefts);
}

// One pixel a step from -417 to 0, which makes 418 positions. The starting -418 is not among them,
// since the canvas is already there and reports only moves.
std::vector<int> slideHome()
{
    std::vector<int> lefts;
    for (int left = -417; left <= 0; ++left)
        lefts.push_back(left);
    return lefts;
}

INSTANTIATE_TEST_SUITE_P(Accounts, RememberedLogin,
                         ::testing::Values(CanvasAfterLogin{"known_account_stays", true, {}},
                                           CanvasAfterLogin{"new_account_slides_home_once", false, slideHome()}),
                         [](const ::testing::TestParamInfo<CanvasAfterLogin>& param) {
                             // This becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores only.
                             return std::string(param.param.name);
                         });

// carol has no forums, so the run has nothing to do and the bar's range could come out as 0 to 0.
TEST_F(WindowKeys, ARunWithoutTasksShowsAnEmptyBar)
{
    startService(R"({"accounts": [{"user": "carol", "password": "pc", "bduss": "tokC", "forums": []}]})");
    storeAccounts({{"carol", "pc", "tokC"}});
    open();
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }));
    auto* bar = control<QProgressBar>("进度条1");
    EXPECT_LT(bar->minimum(), bar->maximum()) << "a range of nought is Qt's busy bar";
    EXPECT_EQ(bar->value(), bar->minimum());
}

TEST_F(WindowKeys, AFailedAutostartEntryIsSaidAndLeftUnticked)
{
    startService(twoAccounts);
    // The autostart directory cannot be made: a file stands in its place.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    fs::create_directories(dir / "config-home");
    dir.write("config-home/autostart", "not a directory");
    // Set before the window opens and kept until the save has been dealt with, so both the start
    // and the save see this directory.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config-home").string()));
    open();
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(in<QCheckBox>(settings, "选择框4"), Qt::LeftButton);
    ASSERT_TRUE(in<QCheckBox>(settings, "选择框4")->isChecked());
    QTest::mouseClick(in<QPushButton>(settings, "按钮2"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().contains(QStringLiteral("已经保存数据")); }));
    // The save message alone is not enough: the tick is taken back separately once the entry has
    // failed.
    ASSERT_TRUE(serveUntil([&] { return !in<QCheckBox>(settings, "选择框4")->isChecked(); }));
    // The environment belongs to the whole process, so later tests would inherit the change.
    // qgetenv gives a null array for an unset variable and an empty one for an empty value, and
    // the two are restored differently.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("开机自启设置失败：无法写入自启动项！")))
        << boxes.texts().join(u'|').toStdString();
    EXPECT_FALSE(copySettings(context->state).autoStart);
    // Nothing left unsaved: Escape closes without a question.
    const auto asked = boxes.shown().size();
    settings->activateWindow();
    QApplication::setActiveWindow(settings);
    in<QWidget>(settings, "编辑框3")->setFocus();
    press(Qt::Key_Escape);
    EXPECT_TRUE(serveUntil([&] { return window->findChild<ui::SettingsWindow*>() == nullptr; }));
    EXPECT_EQ(boxes.shown().size(), asked);
}

TEST_F(WindowKeys, LockedAccountsAreNamedOnceAndMarkedInTheSavedList)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}, {"bob", "pb", "tokB"}});
    // The place of this line matters: after the accounts have been written with the key, and
    // before open() loads them.
    fs::remove(context->secretKeyFile); // the key is gone: both load locked
    open();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("alice、bob已锁定！"))) << boxes.texts()[0].toStdString();

    auto* list = control<QListWidget>("账号显示表");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("alice（已锁定）"));
    QTest::mousePress(control("账号登陆"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return control("画板1")->pos() == QPoint(-418, 0); }));
    // Filled in beforehand, so that the empty box after choosing bob shows a real clearing and not
    // a box that was empty all along.
    control<QLineEdit>("编辑框2")->setText(QStringLiteral("typed"));
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    // A list takes its mouse clicks on the viewport, and visualItemRect is given in the viewport's
    // coordinates as well. Item 1 is bob.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(serveUntil([&] { return control<QLineEdit>("编辑框1")->text() == QStringLiteral("bob"); }));
    EXPECT_TRUE(control<QLineEdit>("编辑框2")->text().isEmpty()) << "a locked account has no password to fill in";
    // The counts in the status bar are whole, the longer locked one too.
    ASSERT_TRUE(serveUntil([&] { return statusPart(2).startsWith(QStringLiteral("贴吧数：")); }));
    for (int part = 1; part <= 2; ++part) {
        const QLabel* label = window->controls().statusParts[part];
        // The text's width in the label's own font must fit the room inside its margins.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString() << " is cut off";
    }
    saveScreenshot(*window, QStringLiteral("main-locked-accounts"));

    // A reload (here after deleting bob) names nobody again.
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    // Index 1 is bob. No answer is set in this test, so the scripted one in force applies; the
    // list going from two to one shows that the deletion went through.
    in<QComboBox>(settings, "组合框1")->setCurrentIndex(1);
    QTest::mouseClick(in<QPushButton>(settings, "按钮3"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return list->count() == 1; }));
    serveQueue();
    // Counts over the whole test. The box from the start is the one expected; naming alice again
    // on the reload would make two.
    int lockedBoxes = 0;
    for (const QString& text : boxes.texts())
        lockedBoxes += text.contains(QStringLiteral("已锁定！")) ? 1 : 0;
    EXPECT_EQ(lockedBoxes, 1);
}

TEST_F(WindowKeys, ADoubleClickBelowTheNamesHidesTheSavedList)
{
    startService(twoAccounts);
    storeAccounts({{"alice", "pa", "tokA"}});
    open();
    auto* list = control<QListWidget>("账号显示表");
    QTest::mouseClick(control("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    // With a single name in the list, 15 pixels under its lower edge is empty space. The next
    // check confirms that no item lies there, so the double click chooses nobody.
    const QPoint below(20, list->visualItemRect(list->item(0)).bottom() + 15);
    ASSERT_EQ(list->itemAt(below), nullptr);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_FALSE(list->isVisible());
}

// No account file is written here, so the stored count goes from none, through none after the
// refused token, to one.
TEST_F(WindowKeys, AnAccountAddedByItsTokenIsCheckedBeforeItIsStored)
{
    startService(R"({"accounts": [{"user": "dave", "bduss": "TOKD", "forums": ["D1"]}]})");
    open();
    auto* settings = openFrom<ui::SettingsWindow>("软件设置");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(in<QPushButton>(settings, "令牌添加"), Qt::LeftButton);
    auto* dialog = settings->findChild<ui::TokenLoginDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(serveUntil([&] { return dialog->isVisible(); }));
    auto* name = in<QLineEdit>(dialog, "账号名");
    auto* token = in<QLineEdit>(dialog, "令牌");
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(token->accessibleName().isEmpty());
    QTest::keyClicks(name, QStringLiteral("dave"));
    QTest::keyClicks(token, QStringLiteral("WRONG"));
    saveScreenshot(*dialog, QStringLiteral("token-login"));

    // A token the service does not know is said and not stored; the dialog stays.
    QTest::keyClick(token, Qt::Key_Return);
    const QString unknown = QStringLiteral("令牌无效或已过期：贴吧服务没有认出账号 dave，账号未保存！");
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().contains(unknown); }));
    // The button is back once the check has ended.
    ASSERT_TRUE(serveUntil([&] { return in<QPushButton>(dialog, "添加")->isEnabled(); }));
    EXPECT_EQ(storedAccounts(), 0u);
    EXPECT_TRUE(dialog->isVisible());

    token->selectAll();
    // Spaces and a "BDUSS=" already in front must do no harm: what is stored is "BDUSS=TOKD",
    // trimmed and without a second prefix.
    QTest::keyClicks(token, QStringLiteral(" BDUSS=TOKD "));
    QTest::keyClick(token, Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return boxes.texts().contains(QStringLiteral("已保存账号 dave！")); }))
        << boxes.texts().join(u'|').toStdString();
    // Success closes the dialog by itself, unlike the refusal above.
    ASSERT_TRUE(serveUntil([&] { return settings->findChild<ui::TokenLoginDialog*>() == nullptr; }));
    const auto stored = readAccountFile(*context).accounts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].userName, "dave");
    EXPECT_EQ(stored[0].bduss, "BDUSS=TOKD");
    EXPECT_EQ(in<QComboBox>(settings, "组合框1")->count(), 1);
    EXPECT_TRUE(serveUntil([&] { return control<QListWidget>("账号显示表")->count() == 1; }));
    // Each check went to the service with the token typed; nothing else was sent with it.
    const auto checks = service->requestsTo("/");
    // An assertion that stops the test, because the first two requests are indexed below.
    ASSERT_GE(checks.size(), 2u);
    // WRONG was typed bare and goes out with the prefix added. A request with no Cookie header
    // would compare as empty text and fail here.
    EXPECT_EQ(checks[0].header("Cookie").value_or(""), "BDUSS=WRONG");
    EXPECT_EQ(checks[1].header("Cookie").value_or(""), "BDUSS=TOKD");
}

} // namespace
} // namespace dovrane::test
