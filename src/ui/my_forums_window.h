#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

#include "commands/history_views.h"

namespace dovrane {
struct ForumRow;
}

namespace dovrane::ui {


// "我的贴吧": one account's followed forums with experience and level, read
// live from the service, and from the sign history the day each was last
// signed and the days signed in a row; ticked forums can be kept from signing.
class MyForumsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyForumsWindow)

public:
    MyForumsWindow(AppContextPtr context, ProgramWork& work, QWidget* parent = nullptr);
    ~MyForumsWindow() override;

    // Empties the list and lists the chosen account's forums on the command
    // queue, page by page; a refresh asked meanwhile takes the list over.
    void refreshMyForums();

signals:
    // Every refresh that ran to its end (the list then holds its rows).
    void refreshFinished();

public:
    // Closes the window, after asking when ticked forums were not saved.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Ticks the user made and has not saved with "不签到选中".
    bool hasUnsavedTicks() const;
    // True when nothing would be lost by emptying the list, or the user
    // agreed to lose it (the question defaults to no).
    bool mayDropTicks();
    void onCreated();
    void addRows(int generation, const std::vector<ForumRow>& rows);
    void showHistory(int generation, const ForumHistoryView& history);
    void fillHistoryColumns(QTreeWidgetItem* item) const;
    void saveTicked();
    const AccountEntry* chosenAccount() const;

    AppContextPtr context_;
    ProgramWork& work_;
    QComboBox* accountChoice_;
    QTreeWidget* forumList_;
    // The accounts the account box lists, as they were when it was filled.
    std::vector<AccountEntry> accounts_;
    // Counts refreshes; only the newest may add rows.
    int refreshGeneration_ = 0;
    // The chosen account's forums in the sign history.
    ForumHistoryView history_;
    // The account box's item whose forums the list shows.
    int listedAccount_ = -1;
    bool ticksSaved_ = true;
    bool created_ = false;
};

} // namespace dovrane::ui
