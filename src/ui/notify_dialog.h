#pragma once

#include "commands/program_work.h"
#include "notify/channel_list.h"
#include "notify/run_notices.h"
#include "program/app_context.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dovrane::ui {


// "通知": the notification channels, as `dovrane notify` keeps them: listed
// masked, added (with when they hear of runs), removed and tried with a test
// message. The list is read, saved and sent on the command queue; the
// results come back here.
class NotifyDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyDialog)

public:
    NotifyDialog(AppContextPtr context, ProgramWork& work, QWidget* parent = nullptr);
    ~NotifyDialog() override;

signals:
    // A reading, a save or a test has ended and its outcome is shown.
    void settled();

private:
    void load();
    void showList(const ChannelList& list);
    void add();
    void removeChosen();
    void testChannels();
    void showTest(const NotifyOutcome& outcome);
    void setBusy(bool busy);

    AppContextPtr context_;
    ProgramWork& work_;
    QListWidget* channels_ = nullptr;
    QLineEdit* url_ = nullptr;
    QComboBox* when_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* status_ = nullptr;
    std::size_t shownCount_ = 0;
};

} // namespace dovrane::ui
