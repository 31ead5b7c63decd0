#include "ui/my_forums_window.h"

#include "commands/my_forums.h"
#include "http/cancellation.h"
#include "ui/message_box.h"
#include "ui/gbk_text.h"
#include "ui/message_box.h"
#include "ui/place_control.h"
#include "ui/queued_call.h"
#include "text/clock.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>


namespace dovrane::ui {

MyForumsWindow::MyForumsWindow(AppContextPtr context, ProgramWork& work, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , work_(work)
{
    setObjectName(QStringLiteral("MyForumsWindow"));
    setWindowTitle(QStringLiteral("我的贴吧"));
    // Wider than designed by the two columns from the sign history.
    constexpr int wider = 130;
    setFixedSize(374 + wider, 287);

    auto* group = place(new QGroupBox(QStringLiteral("账号"), this), "分组框4", 7, 2, 362 + wider, 48);
    accountChoice_ = place(new QComboBox(group), "组合框1", 9, 17, 344 + wider, 24);
    forumList_ = place(new QTreeWidget(this), "超级列表框1", 5, 58, 364 + wider, 197);
    forumList_->setRootIsDecorated(false);
    constexpr int columns = 6;
    forumList_->setColumnCount(columns);
    forumList_->setHeaderLabels({QString(), QStringLiteral("贴吧"), QStringLiteral("经验"), QStringLiteral("等级"),
                                 QStringLiteral("最近签到"), QStringLiteral("连签天数")});
    const int widths[columns] = {25, 160, 80, 60, 88, 60};
    for (int column = 0; column < columns; ++column)
        forumList_->setColumnWidth(column, widths[column]);
    forumList_->headerItem()->setToolTip(4, QStringLiteral("签到记录中最近一次签到成功的日子（北京时间）"));
    forumList_->headerItem()->setToolTip(5, QStringLiteral("到最近一次为止连续签到成功的天数；昨天和今天都没签上时为 0"));
    auto* refresh = place(new QPushButton(QStringLiteral("刷新"), this), "按钮3", 4, 258, 80, 24);
    auto* doNotSign = place(new QPushButton(QStringLiteral("不签到选中"), this), "按钮1", 203 + wider, 258, 80, 24);
    auto* ok = place(new QPushButton(QStringLiteral("确定"), this), "按钮2", 288 + wider, 258, 80, 24);
    accountChoice_->setAccessibleName(QStringLiteral("账号"));
    forumList_->setAccessibleName(QStringLiteral("关注的贴吧"));
    // Return anywhere in the window means "确定", never "刷新", which would
    // throw the ticks away.
    for (QPushButton* button : {refresh, doNotSign, ok})
        button->setAutoDefault(false);
    ok->setDefault(true);

    connect(refresh, &QPushButton::clicked, this, [this] {
        if (mayDropTicks())
            refreshMyForums();
    });
    connect(doNotSign, &QPushButton::clicked, this, &MyForumsWindow::saveTicked);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(accountChoice_, &QComboBox::activated, this, [this](int index) {
        if (index == listedAccount_)
            return;
        if (!mayDropTicks()) {
            accountChoice_->setCurrentIndex(listedAccount_);
            return;
        }
        refreshMyForums();
    });
    connect(forumList_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0)
            ticksSaved_ = false;
    });
}

bool MyForumsWindow::hasUnsavedTicks() const
{
    if (ticksSaved_)
        return false;
    for (int row = 0; row < forumList_->topLevelItemCount(); ++row)
        if (forumList_->topLevelItem(row)->checkState(0) == Qt::Checked)
            return true;
    return false;
}

bool MyForumsWindow::mayDropTicks()
{
    return !hasUnsavedTicks()
        || MessageBoxes::ask(QStringLiteral("勾选的贴吧还没有保存到不签到列表，要放弃这些勾选吗？"),
                             QStringLiteral("我的贴吧"));
}

void MyForumsWindow::done(int result)
{
    // 确定, Escape and the window's close button alike.
    if (mayDropTicks())
        QDialog::done(result);
}

MyForumsWindow::~MyForumsWindow()
{
}

void MyForumsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (created_)
        return;
    created_ = true;
    QTimer::singleShot(0, this, &MyForumsWindow::onCreated);
}

void MyForumsWindow::onCreated()
{
    accounts_ = copyAccounts(context_->state);
    accountChoice_->clear();
    for (const AccountEntry& account : accounts_)
        accountChoice_->addItem(accountLabel(account.userName, account.locked));
    accountChoice_->setCurrentIndex(0);
    refreshMyForums();
}

const AccountEntry* MyForumsWindow::chosenAccount() const
{
    // The item's position is the account's place in the list it was filled from.
    const int index = accountChoice_->currentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < accounts_.size()
        ? &accounts_[static_cast<std::size_t>(index)]
        : nullptr;
}

void MyForumsWindow::refreshMyForums()
{
    const int generation = ++refreshGeneration_;
    listedAccount_ = accountChoice_->currentIndex();
    forumList_->clear();
    ticksSaved_ = true;
    history_ = {};
    const AccountEntry* account = chosenAccount();
    // The rows come back as queued calls, dropped once this window is gone.
    work_.commands.submitListing(
        "my-forums", [self = QPointer<MyForumsWindow>(this), endpoints = context_->endpoints, bduss = account ? account->bduss : "",
                      userName = account ? account->userName : "", context = context_, generation, this] {
            // A listing stopped for a command starts over: the list with it.
            queueTo(self, [this, generation](auto&) {
                if (generation == refreshGeneration_)
                    forumList_->clear();
            });
            // The history first: it is at hand, the pages are not.
            ForumHistoryView history =
                readForumHistory(context->dataDir, userName, serviceDayOf(context->clock.now()));
            queueTo(self, [this, generation, history = std::move(history)](auto&) { showHistory(generation, history); });
            listForumRows(endpoints, bduss, [&](std::vector<ForumRow> rows) {
                queueTo(self, [this, generation, rows = std::move(rows)](auto&) { addRows(generation, rows); });
                return true;
            });
            if (cancelRequested())
                return;
            queueTo(self, [this, generation](auto&) {
                if (generation == refreshGeneration_)
                    emit refreshFinished();
            });
        });
}

void MyForumsWindow::addRows(int generation, const std::vector<ForumRow>& rows)
{
    if (generation != refreshGeneration_)
        return;
    for (const ForumRow& row : rows) {
        auto* item = new QTreeWidgetItem(forumList_);
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, fromGbk(row.name));
        // The name as the service gave it, for the history's look-up.
        item->setData(1, Qt::UserRole, QByteArray::fromStdString(row.name));
        item->setText(2, fromGbk(row.experience));
        item->setText(3, fromGbk(row.level));
        fillHistoryColumns(item);
    }
}

void MyForumsWindow::showHistory(int generation, const ForumHistoryView& history)
{
    if (generation != refreshGeneration_)
        return;
    history_ = history;
    for (int row = 0; row < forumList_->topLevelItemCount(); ++row)
        fillHistoryColumns(forumList_->topLevelItem(row));
}

void MyForumsWindow::fillHistoryColumns(QTreeWidgetItem* item) const
{
    const auto found = history_.forums.find(item->data(1, Qt::UserRole).toByteArray().toStdString());
    const bool known = found != history_.forums.end();
    item->setText(4, known ? fromGbk(found->second.lastSigned) : QString());
    item->setText(5, known ? QString::number(found->second.daysInRow) : QString());
    // Why these columns are empty, when the history could not be read.
    const QString problem = fromGbk(history_.problem);
    item->setToolTip(4, problem);
    item->setToolTip(5, problem);
}

void MyForumsWindow::saveTicked()
{
    std::vector<std::string> ticked;
    for (int row = 0; row < forumList_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = forumList_->topLevelItem(row);
        if (item->checkState(0) == Qt::Checked)
            ticked.push_back(toGbk(item->text(1)));
    }
    const bool saved = saveTickedAsDoNotSign(context_->dataDir, ticked);
    MessageBoxes::inform(saved ? QStringLiteral("已经保存") : QStringLiteral("保存失败"), QStringLiteral("信息："),
                         MessageBoxes::Icon::none);
    if (saved)
        ticksSaved_ = true;
}

} // namespace dovrane::ui
