#include "commands/history_views.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/terminal_text.h"
#include "text/clock.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

constexpr int defaultDays = 30;
constexpr int failingShown = 10;

std::string dayText(std::int64_t day)
{
    return formatServiceDay(day);
}

std::string formatHistoryJson(const HistoryReport& report)
{
    std::string json = "{\"first_day\":" + jsonString(dayText(report.firstDay))
        + ",\"last_day\":" + jsonString(dayText(report.lastDay)) + ",\"days\":[";
    for (std::size_t i = 0; i < report.tallies.size(); ++i) {
        const DayTally& tally = report.tallies[i];
        const bool newDay = i == 0 || report.tallies[i - 1].day != tally.day;
        if (newDay)
            json += std::string(i ? "]}," : "") + "{\"day\":" + jsonString(dayText(tally.day)) + ",\"accounts\":[";
        else
            json += ",";
        json += "{\"user\":" + jsonString(toTerminal(tally.userName)) + ",\"signed\":" + std::to_string(tally.signedIn)
            + ",\"failed\":" + std::to_string(tally.failed) + ",\"skipped\":" + std::to_string(tally.skipped) + "}";
    }
    json += std::string(report.tallies.empty() ? "" : "]}") + "],\"failing\":[";
    for (std::size_t i = 0; i < report.failing.size(); ++i) {
        const FailingForum& forum = report.failing[i];
        json += std::string(i ? "," : "") + "{\"user\":" + jsonString(toTerminal(forum.userName))
            + ",\"forum\":" + jsonString(toTerminal(forum.forumName))
            + ",\"failed_days\":" + std::to_string(forum.failedDays)
            + ",\"last_failed\":" + jsonString(dayText(forum.lastFailedDay)) + "}";
    }
    return json + "]}\n";
}

std::string formatHistoryText(const HistoryReport& report, int days)
{
    const std::string span = "最近 " + std::to_string(days) + " 天（" + dayText(report.firstDay) + " 至 "
        + dayText(report.lastDay) + "，按北京时间计日）";
    if (report.tallies.empty())
        return span + "没有签到记录。\n";

    int userWidth = displayWidth("账号");
    for (const DayTally& tally : report.tallies)
        userWidth = std::max(userWidth, displayWidth(toTerminal(tally.userName)));
    const auto number = [](int value) {
        const std::string text = std::to_string(value);
        return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
    };
    std::string text = span + "的签到记录：\n";
    text += padToWidth("日期", 12) + padToWidth("账号", userWidth) + "    签到    失败    跳过\n";
    for (std::size_t i = 0; i < report.tallies.size(); ++i) {
        const DayTally& tally = report.tallies[i];
        const bool newDay = i == 0 || report.tallies[i - 1].day != tally.day;
        text += padToWidth(newDay ? dayText(tally.day) : "", 12) + padToWidth(toTerminal(tally.userName), userWidth)
            + "  " + number(tally.signedIn) + "  " + number(tally.failed) + "  " + number(tally.skipped) + "\n";
    }
    if (report.failing.empty())
        return text + "\n这些天没有签到失败的贴吧。\n";
    text += "\n失败最多的贴吧：\n";
    for (const FailingForum& forum : report.failing)
        text += "  " + toTerminal(forum.userName) + "  " + toTerminal(forum.forumName) + "：失败 "
            + std::to_string(forum.failedDays) + " 天，最近一次 " + dayText(forum.lastFailedDay) + "\n";
    return text;
}

} // namespace

int runHistoryCommand(const Invocation& invocation)
{
    auto window = std::make_shared<ConsolePresenter>(false, true);
    const AppContextPtr context = openDataDir(invocation, window, DataFiles::none);
    if (!context)
        return exitNothingToDo;

    std::optional<std::string> userName;
    if (!invocation.arguments.empty()) {
        userName = fromTerminal(invocation.arguments[0]);
        if (!userName)
            userName = std::string(); // no stored name can match it
    }
    const int days = invocation.days.value_or(defaultDays);
    const HistoryReport report =
        readHistoryReport(context->dataDir, serviceDayOf(context->clock.now()), days, userName, failingShown);
    if (report.problem) {
        printErr("dovrane：" + toTerminal(describeHistoryProblem(report.problem)) + "\n");
        return exitNothingToDo;
    }
    if (report.unknownUser) {
        printErr("签到记录中没有账号 " + invocation.arguments[0] + "。\n");
        return exitFailed;
    }
    if (invocation.json)
        printOut(formatHistoryJson(report));
    else if (report.missing)
        printOut("还没有签到记录。\n");
    else
        printOut(formatHistoryText(report, days));
    return exitOk;
}

} // namespace dovrane::cli
