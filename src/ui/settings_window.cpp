#include "ui/settings_window.h"

#include "commands/autostart.h"
#include "commands/settings_commands.h"
#include "program/maker_info.h"
#include "ui/dialog_boxes.h"
#include "ui/gbk_text.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/notify_dialog.h"
#include "ui/token_login_dialog.h"
#include "ui/place_control.h"
#include "ui/window_bridge.h"
#include "ui/window_thread.h"

#include "text/clock.h"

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
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace dovrane::ui {

namespace {

// The boxes hold lines ended by LF; the core's texts end them with CR LF.
std::string toCrLfGbk(const QString& text)
{
    QString withCrLf = text;
    withCrLf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return toGbk(withCrLf);
}

QString fromCrLfGbk(const std::string& text)
{
    return fromGbk(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

constexpr int upperHalfTop = 1;
constexpr int lowerHalfTop = -412;

} // namespace

SettingsWindow::SettingsWindow(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                               std::filesystem::path autostartDirectory, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , mainWindow_(std::move(mainWindow))
    , work_(work)
    , thread_(std::make_shared<WindowThread>(this))
    , autostartDirectory_(std::move(autostartDirectory))
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("软件设置"));
    setFixedSize(387, 422);
    build();
    showState();
    requestHistory();
}

SettingsWindow::~SettingsWindow()
{
    thread_->close();
}

void SettingsWindow::build()
{
    scrollBar_ = place(new QScrollBar(Qt::Vertical, this), "纵向滚动条1", 370, 3, 16, 416);
    scrollBar_->setRange(1, 100);
    scrollBar_->setPageStep(10);
    scrollBar_->setSingleStep(5);
    scrollBar_->setValue(1);
    scrollBar_->setAccessibleName(QStringLiteral("设置页面的上半和下半"));
    panel_ = place(new QWidget(this), "图片框1", 1, upperHalfTop, 368, 836);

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
    threadCount_->setValidator(new QIntValidator(0, 64, threadCount_));
    place(new QLabel(QStringLiteral("本地贴吧："), signGroup), "标签4", 89, 38, 61, 20);
    localForumFile_ = place(new QLineEdit(signGroup), "编辑框4", 147, 37, 209, 21);
    localForumFile_->setAccessibleName(QStringLiteral("本地贴吧"));

    auto* otherGroup = place(new QGroupBox(QStringLiteral("其他设置"), panel_), "分组框2", 3, 120, 363, 47);
    autoStart_ = place(new QCheckBox(QStringLiteral("开机自启"), otherGroup), "选择框4", 8, 20, 80, 20);
    auto* cancelAutostart = place(new QPushButton(QStringLiteral("取消开机自启"), otherGroup), "按钮1", 90, 15, 96, 26);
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

    connect(scrollBar_, &QScrollBar::valueChanged, this,
            [this](int position) { panel_->move(1, position <= 50 ? upperHalfTop : lowerHalfTop); });
    connect(contact, &LinkLabel::activated, this, &SettingsWindow::aboutRequested);
    connect(accountChoice_, &QComboBox::currentIndexChanged, this,
            [this](int index) { deleteButton_->setEnabled(index >= 0); });
    connect(deleteButton_, &QPushButton::clicked, this, &SettingsWindow::deleteChosenAccount);
    connect(addByToken, &QPushButton::clicked, this, [this] {
        auto* dialog = new TokenLoginDialog(context_, mainWindow_, work_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &TokenLoginDialog::accountAdded, this, [this] { fillAccounts(accountChoices(*context_)); });
        dialog->open();
    });
    connect(cancelAutostart, &QPushButton::clicked, this, [this] {
        DialogBoxes boxes;
        cancelAutostartCommand(autostartDirectory_, boxes);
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
        ++logGeneration_;
        signLog_->setPlainText(fromCrLfGbk(clearSignLog(*context_)));
        // The history keeps its rows; only this log stops showing them.
        work_.commands.submit([context = context_, cleared = toUnixMillis(context_->clock.now())] {
            markSignLogCleared(*context, cleared);
        });
    });
}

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
        for (int day = 0; day < signChartDays; ++day)
            chartSets_[i]->append(0);
        series->append(chartSets_[i]);
    }
    chart->addSeries(series);

    // Days by their place, a date under every seventh; counts in whole numbers.
    dayAxis_ = new QCategoryAxis;
    dayAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    dayAxis_->setRange(-0.5, signChartDays - 0.5);
    dayAxis_->setLabelsFont(small);
    dayAxis_->setGridLineVisible(false);
    chart->addAxis(dayAxis_, Qt::AlignBottom);
    series->attachAxis(dayAxis_);
    countAxis_ = new QValueAxis;
    countAxis_->setLabelFormat(QStringLiteral("%d"));
    countAxis_->setLabelsFont(small);
    countAxis_->setRange(0, 4);
    countAxis_->setTickCount(3);
    chart->addAxis(countAxis_, Qt::AlignLeft);
    series->attachAxis(countAxis_);

    chartView_ = place(new QChartView(chart, panel_), "签到图表", 4, 419, 362, 172);
    chartView_->setToolTip(QStringLiteral("近 %1 天每天签到成功、失败和跳过的贴吧数：所有账号合计，"
                                          "每个贴吧每天计一次，按北京时间计日").arg(signChartDays));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    chartProblem_ = place(new QLabel(panel_), "签到图表说明", 14, 470, 342, 60);
    chartProblem_->setWordWrap(true);
    chartProblem_->setAlignment(Qt::AlignCenter);
    chartProblem_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 220); color: #b42318;"));
    chartProblem_->hide();
}

void SettingsWindow::requestHistory()
{
    work_.commands.submitListing(
        "settings-history", [context = context_, thread = thread_, generation = logGeneration_, this] {
            SignLogView view = readSignLogView(*context);
            thread->post([this, generation, view = std::move(view)] { showHistory(generation, view); });
        });
}

void SettingsWindow::showHistory(int logGeneration, const SignLogView& view)
{
    // Cleared while the history was read: the runs it found stay out of view.
    if (view.fromHistory && logGeneration == logGeneration_)
        signLog_->setPlainText(fromCrLfGbk(view.logText));

    int highest = 0;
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
    for (int step = 0; top < highest; ++step)
        top = step % 3 == 1 ? top / 2 * 5 : top * 2;
    countAxis_->setRange(0, top);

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

void SettingsWindow::fillAccounts(const std::vector<AccountChoice>& accounts)
{
    accountChoice_->clear();
    for (const AccountChoice& account : accounts)
        accountChoice_->addItem(accountLabel(account.userName, account.locked), fromGbk(account.userName));
    accountChoice_->setCurrentIndex(-1);
}

SettingsForm SettingsWindow::form() const
{
    SettingsForm form;
    form.retryFailed = retryFailed_->isChecked();
    form.autoSign = autoSign_->isChecked();
    form.autoStart = autoStart_->isChecked();
    form.threadCountText = toGbk(threadCount_->text());
    form.localForumFile = toGbk(localForumFile_->text());
    form.blockedListText = toCrLfGbk(blockedList_->toPlainText());
    return form;
}

bool SettingsWindow::hasUnsavedChanges() const
{
    const SettingsForm now = form();
    return now.retryFailed != saved_.retryFailed || now.autoSign != saved_.autoSign
        || now.autoStart != saved_.autoStart || now.threadCountText != saved_.threadCountText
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
    retryFailed_->setChecked(view.retryFailed);
    autoSign_->setChecked(view.autoSign);
    threadCount_->setText(fromGbk(view.threadCountText));
    localForumFile_->setText(fromGbk(view.localForumFile));
    saved_ = form();
}

void SettingsWindow::save()
{
    const SettingsForm saving = form();
    saved_ = saving;
    const AutostartTarget target{currentExecutable(), context_->dataDir, autostartDirectory_};
    // A command like every other: it waits for the one under way, and a run
    // in progress keeps the settings it started with.
    work_.commands.submit([context = context_, saving, target, bridge = mainWindow_, thread = thread_, this] {
        bool autoStart = false;
        const QString shown = fromCrLfGbk(saveSettingsForm(*context, saving, target, bridge->dialogs(), &autoStart));
        thread->post([this, saving, shown, autoStart] {
            // The box shows what is now true: unticked when the entry could not be written.
            autoStart_->setChecked(autoStart);
            blockedList_->setPlainText(shown);
            saved_ = saving;
            saved_.autoStart = autoStart;
            saved_.blockedListText = toCrLfGbk(shown);
        });
    });
}

void SettingsWindow::deleteChosenAccount()
{
    const std::string userName = toGbk(accountChoice_->currentData().toString());
    work_.commands.submit([context = context_, bridge = mainWindow_, &work = work_, thread = thread_, userName, this] {
        if (deleteAccountCommand(context, bridge, userName, bridge->dialogs(), work))
            thread->post([this, choices = accountChoices(*context)] { fillAccounts(choices); });
    });
}

} // namespace dovrane::ui
