/*
 * Lets the user edit the global sign settings, add or delete accounts, and read the sign log under
 * a chart of recent days. The constructor builds the controls, fills them from the stored settings
 * and then asks for the history, which arrives later. Saving, deleting and reading the history are
 * commands on a shared queue; they work on copies and return their results through queueTo(), so
 * they touch widgets only on the window's thread and only while the window exists. saved_ is the
 * form as last loaded or submitted, and closing the window compares the controls with it.
 */
#include "ui/settings_window.h"

#include "commands/autostart.h"
#include "commands/settings_commands.h"
#include "present/run_texts.h"
#include "program/maker_info.h"
#include "ui/message_box.h"
#include "ui/gbk_text.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/notify_dialog.h"
#include "ui/token_login_dialog.h"
#include "ui/place_control.h"
#include "ui/screen_fit.h"
#include "ui/window_bridge.h"
#include "ui/queued_call.h"

#include "text/clock.h"

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace dovrane::ui {

namespace {

// The boxes hold lines ended by LF; the core's texts end them with CR LF.
std::string toCrLfGbk(const QString& text)
{
    QString withCrLf = text;
    // Pairs of CR LF are reduced to LF first; otherwise the second replacement would turn them
    // into CR CR LF. Mixed input such as "a\r\nb\nc" comes out with CR LF at both breaks.
    withCrLf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return toGbk(withCrLf);
}

// The question "保存设置" asks before it makes the start with the session.
QString autostartQuestion()
{
    return QStringLiteral("你勾选了开机自启 登录桌面时，桌面会话会通过自启动项 ") + QString::fromLatin1(autostartEntryName)
        + QStringLiteral(".desktop（在自启动目录中，通常是 ~/.config/autostart）启动本程序。\r\n是否继续？");
}

QString fromCrLfGbk(const std::string& text)
{
    return fromGbk(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

constexpr int designedWidth = 387;
constexpr int designedHeight = 422;
// The panel is about twice as high as the window and is shown in two positions. At -412 the
// window's top edge meets the panel's row 412, so the chart at 419 appears at 7 and the last
// button, which ends at 830, ends at 418, inside the 422 rows. Moving controls across that border
// means changing these numbers too.
constexpr int upperHalfTop = 1;
constexpr int lowerHalfTop = -412;

} // namespace

SettingsWindow::SettingsWindow(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                               std::filesystem::path autostartDirectory, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , mainWindow_(std::move(mainWindow))
    , work_(work)
    , autostartDirectory_(std::move(autostartDirectory))
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("软件设置"));
    // The window as designed, inside an area that scrolls when the screen
    // is smaller than the window (a high scale on a small screen).
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("设置内容"));
    content_->setFixedSize(designedWidth, designedHeight);
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("设置滚动区"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);
    // Measures the scroll bar of area_, so the area must exist by now. The steps after it depend
    // on their order as well: showState() writes into the controls build() makes, and
    // requestHistory() comes last so that its log text replaces the stored one and not the other
    // way round.
    fitToScreen();
    build();
    showState();
    requestHistory();
}

SettingsWindow::~SettingsWindow()
{
}

void SettingsWindow::build()
{
    scrollBar_ = place(new QScrollBar(Qt::Vertical, content_), "纵向滚动条1", 370, 3, 16, 416);
    scrollBar_->setRange(1, 100);
    scrollBar_->setPageStep(10);
    scrollBar_->setSingleStep(5);
    scrollBar_->setValue(1);
    scrollBar_->setAccessibleName(QStringLiteral("设置页面的上半和下半"));
    panel_ = place(new QWidget(content_), "图片框1", 1, upperHalfTop, 368, 836);

    auto* accountGroup = place(new QGroupBox(QStringLiteral("账号"), panel_), "分组框4", 4, 6, 362, 49);
    accountChoice_ = place(new QComboBox(accountGroup), "组合框1", 9, 17, 170, 24);
    accountChoice_->setAccessibleName(QStringLiteral("要删除的账号"));
    accountChoice_->setPlaceholderText(QStringLiteral("选择要删除的账号"));
    auto* addByToken = place(new QPushButton(QStringLiteral("用令牌添加"), accountGroup), "令牌添加", 184, 17, 84, 25);
    addByToken->setToolTip(QStringLiteral("用账号的 BDUSS 令牌添加账号（密码登陆被拒绝时）"));
    deleteButton_ = place(new QPushButton(QStringLiteral("删除账号"), accountGroup), "按钮3", 273, 17, 80, 25);

    auto* signGroup = place(new QGroupBox(QStringLiteral("签到设置"), panel_), "分组框1", 3, 58, 364, 61);
    retryFailed_ = place(new QCheckBox(QStringLiteral("重签失败"), signGroup), "选择框1", 8, 15, 80, 24);
    autoSign_ = place(new QCheckBox(QStringLiteral("自动签到"), signGroup), "选择框2", 8, 36, 80, 24);
    place(new QLabel(QStringLiteral("签到线程："), signGroup), "标签2", 89, 15, 61, 20);
    threadCount_ = place(new QLineEdit(signGroup), "编辑框3", 147, 14, 56, 20);
    threadCount_->setAccessibleName(QStringLiteral("签到线程"));
    threadCount_->setAlignment(Qt::AlignCenter);
    // The validator limits what can be typed, but 0 is in its range and an empty box is still
    // possible. form() passes the text on as it stands, and the save command decides; showSaved()
    // tells the user when the count was refused.
    threadCount_->setValidator(new QIntValidator(0, 64, threadCount_));
    place(new QLabel(QStringLiteral("时限(分)："), signGroup), "时限标签", 214, 15, 61, 20);
    timeLimit_ = place(new QLineEdit(signGroup), "时限编辑框", 272, 14, 48, 20);
    timeLimit_->setAccessibleName(QStringLiteral("签到时限（分钟）"));
    timeLimit_->setAlignment(Qt::AlignCenter);
    timeLimit_->setValidator(new QIntValidator(0, 10080, timeLimit_));
    timeLimit_->setToolTip(QStringLiteral("一次签到（含补签）最多用这么多分钟，到时没有签完的贴吧算作没有签到；0 为不限"));
    place(new QLabel(QStringLiteral("本地贴吧："), signGroup), "标签4", 89, 38, 61, 20);
    localForumFile_ = place(new QLineEdit(signGroup), "编辑框4", 147, 37, 209, 21);
    localForumFile_->setAccessibleName(QStringLiteral("本地贴吧"));

    auto* otherGroup = place(new QGroupBox(QStringLiteral("其他设置"), panel_), "分组框2", 3, 120, 363, 47);
    autoStart_ = place(new QCheckBox(QStringLiteral("开机自启"), otherGroup), "选择框4", 8, 20, 80, 20);
    cancelAutostart_ = place(new QPushButton(QStringLiteral("取消开机自启"), otherGroup), "按钮1", 90, 15, 96, 26);
    auto* cancelAutostart = cancelAutostart_;
    auto* notifyButton = place(new QPushButton(QStringLiteral("通知…"), otherGroup), "通知按钮", 191, 15, 80, 26);
    notifyButton->setToolTip(QStringLiteral("签到未完成、账号登录失效时通过邮件、ntfy、Telegram 等通知你"));

    auto* blockedGroup = place(
        new QGroupBox(QStringLiteral("屏蔽贴吧(不会被签到,一行一个,过多可能影响签到速度！)"), panel_), "分组框3",
        4, 169, 362, 200);
    blockedList_ = place(new QPlainTextEdit(blockedGroup), "编辑框2", 7, 19, 349, 173);
    blockedList_->setAccessibleName(QStringLiteral("屏蔽贴吧"));
    // Tab leaves the box for the next control instead of typing a tab.
    blockedList_->setTabChangesFocus(true);
    blockedList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    place(new QLabel(QStringLiteral("当前设置为全局设置 对所有账号有效"), panel_), "标签3", 5, 378, 241, 20);
    auto* saveButton = place(new QPushButton(QStringLiteral("保存设置"), panel_), "按钮2", 284, 375, 80, 24);
    auto* contact = place(new LinkLabel(fromGbk(makerInfo().makerContactText), panel_), "透明标签1", 5, 399, 361, 18);
    contact->setAccessibleDescription(QStringLiteral("关于作者"));
    // The sign log's area: the chart of the last 30 days above the log itself.
    buildChart();
    // The log starts at 593, just under the chart, which takes rows 419 to 590 of the panel. Both
    // lie in the lower half, so they come into view together once the scroll bar passes its
    // middle.
    signLog_ = place(new QPlainTextEdit(panel_), "信息输出___", 4, 593, 362, 211);
    signLog_->setReadOnly(true);
    signLog_->setAccessibleName(QStringLiteral("签到日志"));
    auto* clearLog = place(new QPushButton(QStringLiteral("清除所有"), panel_), "按钮4", 293, 806, 72, 24);

    // Return in any box saves; it never presses "删除账号" or another button.
    for (QPushButton* button : {addByToken, deleteButton_, cancelAutostart, notifyButton, saveButton, clearLog})
        button->setAutoDefault(false);
    saveButton->setDefault(true);
    // Nothing is chosen for deletion until the user chooses.
    deleteButton_->setEnabled(false);

    // The bar does not scroll smoothly: up to 50 the upper half shows, above it the lower. From 1
    // in steps of 5, nine clicks reach 46 and change nothing, and the tenth reaches 51 and flips
    // the panel.
    connect(scrollBar_, &QScrollBar::valueChanged, this,
            [this](int position) { panel_->move(1, position <= 50 ? upperHalfTop : lowerHalfTop); });
    connect(contact, &LinkLabel::activated, this, &SettingsWindow::aboutRequested);
    // Index -1 means that nothing is chosen. fillAccounts() ends on -1, so refilling the list also
    // switches the button off again, and deleteChosenAccount() is not reached by a click without
    // an account.
    connect(accountChoice_, &QComboBox::currentIndexChanged, this,
            [this](int index) { deleteButton_->setEnabled(index >= 0); });
    connect(deleteButton_, &QPushButton::clicked, this, &SettingsWindow::deleteChosenAccount);
    connect(addByToken, &QPushButton::clicked, this, [this] {
        // open() returns at once, so the dialog must outlive this handler: it lives on the heap as
        // a child of the window and deletes itself on closing. The account list is read afresh
        // when the dialog reports a new account.
        auto* dialog = new TokenLoginDialog(context_, mainWindow_, work_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &TokenLoginDialog::accountAdded, this, [this] { fillAccounts(accountChoices(*context_)); });
        dialog->open();
    });
    connect(cancelAutostart, &QPushButton::clicked, this, [this] {
        const bool removed = cancelAutostartCommand(autostartDirectory_);
        MessageBoxes::inform(removed ? QStringLiteral("返回值：真") : QStringLiteral("返回值：假"),
                             QStringLiteral("信息："), MessageBoxes::Icon::none);
        showAutostartEntry();
    });
    connect(notifyButton, &QPushButton::clicked, this, [this] {
        auto* dialog = new NotifyDialog(context_, work_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    connect(saveButton, &QPushButton::clicked, this, &SettingsWindow::save);
    connect(clearLog, &QPushButton::clicked, this, [this] {
        if (!MessageBoxes::ask(QStringLiteral("真的要清除所有签到日志吗？"), QStringLiteral("信息：")))
            return;
        // Raised before the log is replaced, so a history read that started earlier carries an
        // older number and showHistory() leaves its text out. Without this, a slow read would put
        // the cleared rows back.
        ++logGeneration_;
        signLog_->setPlainText(fromCrLfGbk(clearSignLog(*context_)));
        // The history keeps its rows; only this log stops showing them.
        work_.commands.submit([context = context_, cleared = toUnixMillis(context_->clock.now())] {
            markSignLogCleared(*context, cleared);
        });
    });
}

// Builds the chart with empty bars, one stacked column per day, so that later results only have to
// replace numbers. The sets are kept in the order signed, failed, skipped, and showHistory()
// writes to them by that index.
void SettingsWindow::buildChart()
{
    QFont small = font();
    small.setPointSizeF(7.5);

    auto* chart = new QChart;
    chart->setBackgroundRoundness(0);
    // Room on the right for the last date, which stands under the last bar.
    chart->setMargins(QMargins(2, 0, 14, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->legend()->setFont(small);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);

    auto* series = new QStackedBarSeries;
    series->setBarWidth(0.75);
    const QString names[3] = {QStringLiteral("签到"), QStringLiteral("失败"), QStringLiteral("跳过")};
    const QColor colours[3] = {QColor(0x2e, 0x9d, 0x4f), QColor(0xd9, 0x41, 0x3a), QColor(0x9a, 0xa3, 0xad)};
    for (int i = 0; i < 3; ++i) {
        chartSets_[i] = new QBarSet(names[i]);
        chartSets_[i]->setColor(colours[i]);
        chartSets_[i]->setBorderColor(colours[i]);
        // showHistory() uses replace(), which needs a value already at that index. Filling a zero
        // for each day here gives it those places.
        for (int day = 0; day < signChartDays; ++day)
            chartSets_[i]->append(0);
        series->append(chartSets_[i]);
    }
    chart->addSeries(series);

    // Days by their place, a date under every seventh; counts in whole numbers.
    dayAxis_ = new QCategoryAxis;
    dayAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Bars are centred on whole numbers, so the axis runs half a place further at both ends;
    // otherwise the first and last bars would be cut in half.
    dayAxis_->setRange(-0.5, signChartDays - 0.5);
    dayAxis_->setLabelsFont(small);
    dayAxis_->setGridLineVisible(false);
    // An axis has to be in the chart before the series can be attached to it, and the series was
    // added above for the same reason.
    chart->addAxis(dayAxis_, Qt::AlignBottom);
    series->attachAxis(dayAxis_);
    countAxis_ = new QValueAxis;
    countAxis_->setLabelFormat(QStringLiteral("%d"));
    countAxis_->setLabelsFont(small);
    // Three ticks give the labels 0, 2 and 4 until real counts arrive. The number of ticks stays
    // at three, so later tops must be even for the middle label to be a whole number.
    countAxis_->setRange(0, 4);
    countAxis_->setTickCount(3);
    chart->addAxis(countAxis_, Qt::AlignLeft);
    series->attachAxis(countAxis_);

    chartView_ = place(new QChartView(chart, panel_), "签到图表", 4, 419, 362, 172);
    chartView_->setToolTip(QStringLiteral("近 %1 天每天签到成功、失败和跳过的贴吧数：所有账号合计，"
                                          "每个贴吧每天计一次，按北京时间计日").arg(signChartDays));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Lies over the chart, on the same parent and within its rows, and stays hidden until
    // showHistory() has a problem to report.
    chartProblem_ = place(new QLabel(panel_), "签到图表说明", 14, 470, 342, 60);
    chartProblem_->setWordWrap(true);
    chartProblem_->setAlignment(Qt::AlignCenter);
    chartProblem_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 220); color: #b42318;"));
    chartProblem_->hide();
}

// Reads the history in a queued command and shows it back on the window's thread. The log
// generation is copied now, before the read, so that showHistory() can tell whether the log was
// cleared in between. The command itself uses only the context; "this" is used in the inner call
// alone, which queueTo() drops when the window is gone.
void SettingsWindow::requestHistory()
{
    work_.commands.submitListing(
        "settings-history", [context = context_, self = QPointer<SettingsWindow>(this), generation = logGeneration_, this] {
            SignLogView view = readSignLogView(*context);
            queueTo(self, [this, generation, view = std::move(view)](auto&) { showHistory(generation, view); });
        });
}

void SettingsWindow::showHistory(int logGeneration, const SignLogView& view)
{
    // Cleared while the history was read: the runs it found stay out of view.
    if (view.fromHistory && logGeneration == logGeneration_)
        signLog_->setPlainText(fromCrLfGbk(view.logText));

    int highest = 0;
    // The sets hold signChartDays values, so any further days are left out. The sum of the three
    // counts is the height of the stacked bar, and the highest one decides the scale below.
    for (std::size_t i = 0; i < view.chart.size() && i < static_cast<std::size_t>(signChartDays); ++i) {
        const ChartDay& day = view.chart[i];
        const int index = static_cast<int>(i);
        chartSets_[0]->replace(index, day.signedIn);
        chartSets_[1]->replace(index, day.failed);
        chartSets_[2]->replace(index, day.skipped);
        highest = std::max(highest, day.signedIn + day.failed + day.skipped);
    }
    // A round top, with a whole number in the middle: 2, 4, 10, 20, 40, 100, ...
    int top = 2;
    // The factors repeat as 2, 2.5, 2, and the 2.5 is done as half times five to stay in whole
    // numbers. With a highest bar of 37 the top goes 2, 4, 10, 20, 40 and stops, giving the labels
    // 0, 20 and 40. With no signs at all it stays at 2.
    for (int step = 0; top < highest; ++step)
        top = step % 3 == 1 ? top / 2 * 5 : top * 2;
    countAxis_->setRange(0, top);

    // The axis does not take a label it already has, so the old dates go before the new ones are
    // added.
    for (const QString& label : dayAxis_->categoriesLabels())
        dayAxis_->remove(label);
    // Today's date under the last bar, and every seventh day back from it.
    const int days = static_cast<int>(view.chart.size());
    for (int i = (days - 1) % 7; i < days; i += 7) {
        // Month and day: 05-01.
        const QString date = QString::fromStdString(formatServiceDay(view.chart[static_cast<std::size_t>(i)].day).substr(5));
        dayAxis_->append(date, i);
    }
    dayAxis_->setRange(-0.5, signChartDays - 0.5);

    chartProblem_->setText(fromGbk(view.problem));
    chartProblem_->setVisible(!view.problem.empty());
    chartProblem_->raise();
    emit historyShown();
}

// Refills the list with a label for the eye and the plain user name as the item's data; deletion
// reads the data, because the label may also tell that the account is locked. A combo box may
// choose an item by itself while it is filled, so the choice is taken back at the end.
void SettingsWindow::fillAccounts(const std::vector<AccountChoice>& accounts)
{
    accountChoice_->clear();
    for (const AccountChoice& account : accounts)
        accountChoice_->addItem(accountLabel(account.userName, account.locked), fromGbk(account.userName));
    accountChoice_->setCurrentIndex(-1);
}

// Reads the controls into the encoding and line ends the commands expect. The same function
// supplies the values to save and the ones compared for unsaved changes, so both go through the
// same conversion.
SettingsForm SettingsWindow::form() const
{
    SettingsForm form;
    form.retryFailed = retryFailed_->isChecked();
    form.autoSign = autoSign_->isChecked();
    form.autoStart = autoStart_->isChecked();
    form.threadCountText = toGbk(threadCount_->text());
    form.timeLimitText = toGbk(timeLimit_->text());
    form.localForumFile = toGbk(localForumFile_->text());
    form.blockedListText = toCrLfGbk(blockedList_->toPlainText());
    return form;
}

// Compares values, not edits: a box ticked and unticked again counts as unchanged. A field added
// to the form has to be added here as well, or closing the window would drop a change to it
// without asking.
bool SettingsWindow::hasUnsavedChanges() const
{
    const SettingsForm now = form();
    return now.retryFailed != saved_.retryFailed || now.autoSign != saved_.autoSign
        || now.autoStart != saved_.autoStart || now.threadCountText != saved_.threadCountText
        || now.timeLimitText != saved_.timeLimitText
        || now.localForumFile != saved_.localForumFile || now.blockedListText != saved_.blockedListText;
}

void SettingsWindow::reject()
{
    // Escape and the window's close button: changes are not thrown away
    // without a question, whose default keeps them.
    if (hasUnsavedChanges()
        && !MessageBoxes::ask(QStringLiteral("设置已修改但还没有保存，要放弃这些修改吗？"), QStringLiteral("软件设置")))
        return;
    QDialog::reject();
}

void SettingsWindow::showState()
{
    const SettingsView view = readSettingsView(*context_);
    fillAccounts(view.accounts);
    signLog_->setPlainText(fromCrLfGbk(view.signLogText));
    panel_->move(1, upperHalfTop);
    blockedList_->setPlainText(fromCrLfGbk(view.blockedListText));
    autoStart_->setChecked(view.autoStart);
    showAutostartEntry();
    retryFailed_->setChecked(view.retryFailed);
    autoSign_->setChecked(view.autoSign);
    threadCount_->setText(fromGbk(view.threadCountText));
    timeLimit_->setText(fromGbk(view.timeLimitText));
    localForumFile_->setText(fromGbk(view.localForumFile));
    // Taken from the controls and not from the view, after all of them are filled. Whatever the
    // controls or the line end conversion alter in a text is then part of the baseline and does
    // not look like a change by the user.
    saved_ = form();
}

void SettingsWindow::showAutostartEntry()
{
    // Only an entry that is there can be taken away.
    cancelAutostart_->setEnabled(autostartEntryExists(autostartDirectory_));
}

// Fixes the window's size to the design or to the room on the screen. A scroll bar on one side
// takes space from the other, so a shortage in height widens the window by the bar, and the
// reverse. With a room of 1000 by 400 and a bar of 16, the window becomes 403 wide and 400 high.
void SettingsWindow::fitToScreen()
{
    const QSize room = roomOnScreen(*this);
    if (room.isEmpty()) {
        setFixedSize(designedWidth, designedHeight);
        return;
    }
    const int scrollBarWidth = area_->verticalScrollBar()->sizeHint().width();
    // The designed size, or what the screen has room for with the area's scroll bars beside.
    const bool narrow = room.width() < designedWidth;
    const bool low = room.height() < designedHeight;
    setFixedSize(narrow ? room.width() : std::min(room.width(), designedWidth + (low ? scrollBarWidth : 0)),
                 low ? room.height() : std::min(room.height(), designedHeight + (narrow ? scrollBarWidth : 0)));
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Repeated because the constructor's call could only guess the frame's size. Resizing comes
    // first, as keepOnScreen() places the window by the size it then has.
    fitToScreen();
    keepOnScreen(*this);
}

void SettingsWindow::save()
{
    const SettingsForm saving = form();
    saved_ = saving;
    const AutostartTarget target{currentExecutable(), context_->dataDir, autostartDirectory_};
    // Asked before the command is queued: nothing on the queue waits for the user.
    const bool autostartConfirmed = saving.autoStart
        && MessageBoxes::ask(autostartQuestion(), QStringLiteral("警告"));
    QApplication::beep();
    // A command like every other: it waits for the one under way, and a run
    // in progress keeps the settings it started with.
    work_.commands.submit([context = context_, saving, target, autostartConfirmed, self = QPointer<SettingsWindow>(this), this] {
        const SettingsSaveOutcome outcome = saveSettingsForm(*context, saving, target, autostartConfirmed);
        queueTo(self, [this, saving, outcome](auto&) { showSaved(saving, outcome); });
    });
}

void SettingsWindow::showSaved(const SettingsForm& saving, const SettingsSaveOutcome& outcome)
{
    const auto inform = [](const QString& text) {
        MessageBoxes::inform(text, QStringLiteral("信息："), MessageBoxes::Icon::none);
    };
    if (outcome.autostartFailed)
        inform(QStringLiteral("开机自启设置失败：无法写入自启动项！"));
    if (outcome.threadCountRefused)
        inform(QStringLiteral("线程数不能为0！！！"));
    inform(outcome.settingsSaved ? QStringLiteral("保存成功！") : QStringLiteral("保存失败！"));
    inform(outcome.blockedListSaved ? QStringLiteral("已经保存数据") : QStringLiteral("无法保存屏蔽贴吧"));
    const QString shown = fromCrLfGbk(outcome.blockedListText);
    // The box shows what is now true: unticked when the entry could not be written.
    autoStart_->setChecked(outcome.autoStart);
    showAutostartEntry();
    blockedList_->setPlainText(shown);
    // The baseline is what was submitted, corrected by what the command reports. If the autostart
    // entry failed, both the box and saved_ become unticked. The list goes through the same
    // conversion as in form(), so the text just shown does not count as a change.
    saved_ = saving;
    saved_.autoStart = outcome.autoStart;
    saved_.blockedListText = toCrLfGbk(shown);
}

void SettingsWindow::deleteChosenAccount()
{
    const std::string userName = toGbk(accountChoice_->currentData().toString());
    if (!MessageBoxes::ask(QStringLiteral("真的要删除账号： [") + fromGbk(userName) + QStringLiteral("] 吗？"),
                           QStringLiteral("信息：")))
        return;
    work_.commands.submit([context = context_, &work = work_, self = QPointer<SettingsWindow>(this), userName, this] {
        AccountSaveFailure failure;
        const bool deleted = deleteAccountCommand(context, userName, work, &failure);
        // The choices are read while this call is being built, inside the command and after the
        // deletion, so they show its result. The list is refilled after a failure too, which
        // clears the choice and disables the button.
        queueTo(self, [this, deleted, failure, choices = accountChoices(*context)](auto&) {
            if (!deleted)
                MessageBoxes::inform(fromGbk(accountSaveFailureText(failure, AccountSaveAction::remove)),
                                     QStringLiteral("信息："), MessageBoxes::Icon::none);
            fillAccounts(choices);
        });
    });
}

} // namespace dovrane::ui
