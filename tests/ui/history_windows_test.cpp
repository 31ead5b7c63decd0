// The sign history in the windows: the settings window's log and chart, the
// my-forums list's two columns, and the status bar's notice when the history
// cannot be used. The history is written beforehand through the store, with
// the window's clock set to a fixed moment.

#include "main_window_fixture.h"

#include "sign/sign_run.h"
#include "store/sign_history.h"
#include "support/sqlite_file.h"
#include "text/clock.h"
#include "ui/my_forums_window.h"
#include "ui/settings_window.h"

#include <QBarSet>
#include <QChartView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QStatusBar>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

// 20 May 2024, 10:00 China time.
const auto now = std::chrono::sys_days{std::chrono::year{2024} / 5 / 20} + std::chrono::hours(2);
const std::int64_t today = serviceDayOf(now);

std::int64_t at(std::int64_t day, int hour, int minute)
{
    return toUnixMillis(serviceDayStart(day)) + (hour * 60LL + minute) * 60 * 1000;
}

HistoryAttempt attempt(const std::string& userUtf8, const std::string& forumUtf8, std::int64_t millis,
                       const std::string& code, bool skipped = false)
{
    return {millis, utf8ToGbk(userUtf8), utf8ToGbk(forumUtf8), code, AttemptKind::first, skipped,
            code == "0" || code == "160002", 120};
}

class HistoryWindows : public MainWindowFixture {
protected:
    HistoryWindows() { context->clock = ProgramClock::readingAt(now); }

    // One run of the attempts, as a run writes it; its task count may be more
    // than it got through.
    void recordRun(const std::vector<HistoryAttempt>& attempts, int taskTotal = -1)
    {
        SignHistory::Opened opened = SignHistory::open(dir.path(), SignHistory::Access::record);
        ASSERT_TRUE(opened.history) << describeHistoryProblem(opened.problem);
        std::int64_t run = 0;
        ASSERT_FALSE(opened.history->beginRun("command line", attempts.front().atMillis - 1000,
                                              taskTotal < 0 ? static_cast<int>(attempts.size()) : taskTotal, run));
        ASSERT_FALSE(opened.history->append(run, attempts));
    }

    ui::SettingsWindow* openSettings()
    {
        auto* dialog = openFrom<ui::SettingsWindow>("软件设置");
        if (!dialog)
            return nullptr;
        QSignalSpy shown(dialog, &ui::SettingsWindow::historyShown);
        EXPECT_TRUE(serveUntil([&] { return shown.count() == 1; }));
        return dialog;
    }

    static QList<qreal> barValues(QWidget& dialog, int set)
    {
        auto* view = findControl<QChartView>(dialog, "签到图表");
        auto* series = qobject_cast<QStackedBarSeries*>(view->chart()->series().at(0));
        QList<qreal> values;
        for (int i = 0; i < series->barSets().at(set)->count(); ++i)
            values.append(series->barSets().at(set)->at(i));
        return values;
    }
};

TEST_F(HistoryWindows, SettingsShowTheRunsOfTheHistoryAndAChartOfThirtyDays)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    // A run a night for the last twelve days: alice signs 40 forums, fails
    // more of them as the days go on, and skips two; bob signs 25.
    for (int back = 11; back >= 0; --back) {
        const std::int64_t day = today - back;
        std::vector<HistoryAttempt> attempts;
        for (int f = 0; f < 40; ++f) {
            const bool fails = f < (11 - back) / 3;
            attempts.push_back(attempt("alice", "吧" + std::to_string(f), at(day, 0, 20) + f, fails ? "340006" : "0"));
        }
        attempts.push_back(attempt("alice", "skip1", at(day, 0, 21), "0", true));
        attempts.push_back(attempt("alice", "skip2", at(day, 0, 21), "0", true));
        for (int f = 0; f < 25; ++f)
            attempts.push_back(attempt("bob", "b" + std::to_string(f), at(day, 0, 22) + f, "160002"));
        recordRun(attempts);
    }
    // Killed half-way today: not a finished run, though its attempts count.
    recordRun({attempt("alice", "late", at(today, 9, 0), "0")}, 30);
    open();

    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    const QString log = findControl<QPlainTextEdit>(*dialog, "信息输出___")->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Dovrane·签到日志\n=====================\n\n======!!=====\n")));
    EXPECT_EQ(log.count(QStringLiteral("成功完成签到一次")), 12);
    // Each run at the time its last attempt ended, in the log's format of local time.
    const auto lastOfFirstRun = fromUnixMillis(at(today - 11, 0, 22) + 24);
    EXPECT_TRUE(log.contains(ui::fromGbk(formatLogDate(lastOfFirstRun) + " " + formatLogTime(lastOfFirstRun))
                             + QStringLiteral("成功完成签到一次")))
        << log.toStdString();

    const QList<qreal> signedBars = barValues(*dialog, 0);
    const QList<qreal> failedBars = barValues(*dialog, 1);
    const QList<qreal> skippedBars = barValues(*dialog, 2);
    ASSERT_EQ(signedBars.size(), 30);
    // Oldest first: the first 18 days have nothing; today has the late run's forum too.
    EXPECT_EQ(signedBars.at(17), 0);
    EXPECT_EQ(signedBars.at(18), 65);
    EXPECT_EQ(failedBars.at(18), 0);
    EXPECT_EQ(skippedBars.at(18), 2);
    EXPECT_EQ(signedBars.at(29), 40 - 3 + 25 + 1);
    EXPECT_EQ(failedBars.at(29), 3);
    EXPECT_FALSE(findControl<QLabel>(*dialog, "签到图表说明")->isVisible());

    findControl<QScrollBar>(*dialog, "纵向滚动条1")->setValue(100);
    // The chart lays its axes out when events are served.
    QTest::qWait(50);
    saveScreenshot(*dialog, QStringLiteral("settings-history-chart"));

    // Clearing empties the view, and it stays empty; the history keeps its rows.
    QTest::mouseClick(findControl<QPushButton>(*dialog, "按钮4"), Qt::LeftButton);
    EXPECT_EQ(findControl<QPlainTextEdit>(*dialog, "信息输出___")->toPlainText(),
              QStringLiteral("Dovrane·签到日志\n=====================\n"));
    work.commands.waitUntilIdle();
    dialog->close();
    ASSERT_TRUE(serveUntil([&] { return window->findChild<ui::SettingsWindow*>() == nullptr; }));
    auto* again = openSettings();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(findControl<QPlainTextEdit>(*again, "信息输出___")->toPlainText(),
              QStringLiteral("Dovrane·签到日志\n=====================\n"));
    EXPECT_EQ(barValues(*again, 0).at(29), 40 - 3 + 25 + 1);
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 12 * 67 + 1);
}

TEST_F(HistoryWindows, MyForumsShowsWhenEachForumWasLastSignedAndTheDaysInARow)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": [
        {"name": "李毅", "level": 9, "exp": 1234}, {"name": "A2", "level": 3, "exp": 40},
        {"name": "A3", "level": 1, "exp": 2}, {"name": "新吧", "level": 1, "exp": 0}]}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    // 李毅: three days up to today. A2: four days that ended a week ago.
    // A3: yesterday, after a failed day. 新吧: never signed. bob's rows are not alice's.
    for (int back = 2; back >= 0; --back)
        recordRun({attempt("alice", "李毅", at(today - back, 0, 30), back == 1 ? "160002" : "0")});
    for (int back = 10; back >= 7; --back)
        recordRun({attempt("alice", "A2", at(today - back, 0, 30), "0")});
    recordRun({attempt("alice", "A3", at(today - 2, 0, 30), "340006"), attempt("alice", "新吧", at(today - 2, 0, 31), "1")});
    recordRun({attempt("alice", "A3", at(today - 1, 0, 30), "0")});
    recordRun({attempt("bob", "新吧", at(today, 0, 30), "0")});
    open();

    QTest::mousePress(control("查看贴吧"), Qt::LeftButton);
    auto* dialog = window->findChild<ui::MyForumsWindow*>();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy finished(dialog, &ui::MyForumsWindow::refreshFinished);
    ASSERT_TRUE(serveUntil([&] { return finished.count() >= 1; }));
    auto* list = findControl<QTreeWidget>(*dialog, "超级列表框1");
    EXPECT_EQ(list->headerItem()->text(4), QStringLiteral("最近签到"));
    EXPECT_EQ(list->headerItem()->text(5), QStringLiteral("连签天数"));
    std::vector<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back({item->text(1), item->text(4), item->text(5)});
    }
    const std::vector<QStringList> expected = {
        {QStringLiteral("李毅"), QStringLiteral("2024-05-20"), QStringLiteral("3")},
        {QStringLiteral("A2"), QStringLiteral("2024-05-13"), QStringLiteral("0")},
        {QStringLiteral("A3"), QStringLiteral("2024-05-19"), QStringLiteral("1")},
        {QStringLiteral("新吧"), QString(), QString()},
    };
    EXPECT_EQ(rows, expected);
    saveScreenshot(*dialog, QStringLiteral("my-forums-history"));
}

TEST_F(HistoryWindows, ADamagedHistoryIsToldInTheStatusBarAndTheRunGoesOn)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2"]}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    dir.write(historyFileName, std::string(4096, '\x7f') + "damaged");
    open();

    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }));
    ASSERT_TRUE(serveUntil([&] { return !work.signRuns.busy(); }));
    EXPECT_EQ(service->signedForums().size(), 2u);
    const QString notice = window->controls().statusBar->currentMessage();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("签到记录文件已损坏，已改用新的签到记录文件；原文件已改名保留为 "
                                                 "history.sqlite3.damaged-")))
        << notice.toStdString();
    EXPECT_EQ(window->controls().statusBar->toolTip(), notice);
    saveScreenshot(*window, QStringLiteral("main-history-notice"));

    // The file is kept aside as it was, and a new history took the run.
    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("history.sqlite3.damaged-")) {
            ++keptAside;
            EXPECT_EQ(dir.read(entry.path().filename().string()), std::string(4096, '\x7f') + "damaged");
        }
    EXPECT_EQ(keptAside, 1);
    EXPECT_TRUE(fs::exists(dir / historyFileName));
    QTest::mousePress(control("一键签到"), Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 2; }));
    ASSERT_TRUE(serveUntil([&] { return !work.signRuns.busy(); }));
    flushRunHistory(*context);
    SqliteFile raw(dir / historyFileName);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM attempts"), 4) << "both runs, in the new history";
}

TEST_F(HistoryWindows, AHistoryOfALaterVersionIsExplainedWhereTheChartWouldBe)
{
    startService(R"({"accounts": []})");
    recordRun({attempt("alice", "A1", at(today, 0, 30), "0")});
    {
        SqliteFile later(dir / historyFileName, SqliteFile::Mode::write);
        ASSERT_EQ(later.execute("PRAGMA user_version = 99"), 0);
    }
    open();
    context->state.signLog = {"\r\n", "======!!=====\r\n", "memory\r\n", "======!!=====\r\n"};
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    auto* problem = findControl<QLabel>(*dialog, "签到图表说明");
    EXPECT_TRUE(problem->isVisibleTo(dialog));
    EXPECT_EQ(problem->text(), QStringLiteral("签到记录文件来自更新版本的 Dovrane，本版本不能使用"));
    // This process's own log is what there is to show.
    EXPECT_TRUE(findControl<QPlainTextEdit>(*dialog, "信息输出___")->toPlainText().contains(QStringLiteral("memory")));
    findControl<QScrollBar>(*dialog, "纵向滚动条1")->setValue(100);
    QTest::qWait(50);
    saveScreenshot(*dialog, QStringLiteral("settings-history-problem"));
}

} // namespace
} // namespace dovrane::test
