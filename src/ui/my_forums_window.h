#pragma once

#include "state/app_context.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QComboBox;
class QTreeWidget;
class QPushButton;

namespace dovrane {
struct ForumRow;
}

namespace dovrane::ui {

class GuiPoster;

// "我的贴吧": one account's followed forums with experience and level, read
// live from the service; ticked forums can be kept from signing.
class MyForumsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyForumsWindow)

public:
    explicit MyForumsWindow(AppContextPtr context, QWidget* parent = nullptr);
    ~MyForumsWindow() override;

    // Empties the list and lists the chosen account's forums; a refresh
    // started meanwhile takes the list over.
    void refreshMyForums();

signals:
    // Every refresh that ran to its end (the list then holds its rows).
    void refreshFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCreated();
    void refreshInBackground();
    void addRows(const std::vector<ForumRow>& rows);
    void saveTicked();
    std::string chosenBduss() const;

    AppContextPtr context_;
    std::shared_ptr<GuiPoster> poster_;
    QComboBox* accountChoice_;
    QTreeWidget* forumList_;
    // Counts refreshes; only the newest may add rows. Background listings read it too.
    std::shared_ptr<std::atomic<int>> refreshGeneration_ = std::make_shared<std::atomic<int>>(0);
    bool created_ = false;
};

} // namespace dovrane::ui
