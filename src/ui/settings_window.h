#pragma once

#include "commands/history_views.h"
#include "commands/program_work.h"
#include "commands/settings_commands.h"
#include "program/app_context.h"

#include <QDialog>

#include <filesystem>
#include <memory>
#include <vector>

class QBarSet;
class QCategoryAxis;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QValueAxis;

namespace dovrane::ui {

class WindowBridge;

// "软件设置": one panel taller than the window, shown in two halves: account
// deletion, the sign settings, start with the session, the blocked forums,
// the sign log with a chart of the last 30 days from the sign history, and
// the way to the about window.
class SettingsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

public:
    SettingsWindow(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                   std::filesystem::path autostartDirectory, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Escape or the close button: asks first when changes were not saved.
    void reject() override;

signals:
    void aboutRequested();
    // The sign history has been read and shown (or found unusable).
    void historyShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // No larger than the screen it is on: the designed size when there is
    // room, else the room, scrolling inside.
    void fitToScreen();
    // "取消开机自启" is enabled only while there is an entry to take away.
    void showAutostartEntry();
    void build();
    void buildChart();
    // Reads the sign log and the chart from the history on the command queue.
    void requestHistory();
    void showHistory(int logGeneration, const SignLogView& view);
    // The boxes as they are now.
    SettingsForm form() const;
    bool hasUnsavedChanges() const;
    void showState();
    void save();
    // What the save did, told box by box, and the boxes set to what is now true.
    void showSaved(const SettingsForm& saving, const SettingsSaveOutcome& outcome);
    void deleteChosenAccount();
    void fillAccounts(const std::vector<AccountChoice>& accounts);

    AppContextPtr context_;
    std::shared_ptr<WindowBridge> mainWindow_;
    ProgramWork& work_;
    std::filesystem::path autostartDirectory_;
    QWidget* content_ = nullptr;
    QScrollArea* area_ = nullptr;
    QPushButton* cancelAutostart_ = nullptr;
    QWidget* panel_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QComboBox* accountChoice_ = nullptr;
    QCheckBox* retryFailed_ = nullptr;
    QCheckBox* autoSign_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QLineEdit* threadCount_ = nullptr;
    QLineEdit* timeLimit_ = nullptr;
    QLineEdit* localForumFile_ = nullptr;
    QPlainTextEdit* blockedList_ = nullptr;
    QPlainTextEdit* signLog_ = nullptr;
    // Counts the log's clearings: a reading begun before one shows no runs.
    int logGeneration_ = 0;
    QChartView* chartView_ = nullptr;
    QBarSet* chartSets_[3] = {};
    QCategoryAxis* dayAxis_ = nullptr;
    QValueAxis* countAxis_ = nullptr;
    QLabel* chartProblem_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    // What the boxes held when they were last shown or saved.
    SettingsForm saved_;
};

} // namespace dovrane::ui
