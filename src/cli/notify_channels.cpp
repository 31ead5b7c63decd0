/*
 * Connects the commands to the notification code: it builds their setup, sends the notices of a
 * finished sign run and puts the outcome into the JSON line. Problems in notifyAfterSign go to
 * standard error and into the returned outcome, so the caller goes on either way. withNotified
 * takes that outcome afterwards, so sending comes before the JSON is completed.
 */
#include "cli/notify_channels.h"

#include "cli/terminal_text.h"
#include "notify/notify_setup.h"
#include "notify_texts/notice_texts.h"
#include "notify_texts/notify_report.h"
#include "notify_texts/notify_status_texts.h"

#include <algorithm>
#include <cstdlib>

namespace dovrane::cli {

CliNotifySetup cliNotifySetup(const AppContext& context)
{
    CliNotifySetup result{notifySetupOf(context), {}};
    // A variable set to an empty text counts as unset.
    if (const char* value = std::getenv(testNotifyEndpointsVariable); value && *value) {
        const std::string host = value;
        if (!host.starts_with("127.0.0.1:") || host.find_first_not_of("0123456789", 10) != std::string::npos) {
            result.error = std::string(testNotifyEndpointsVariable) + " 只接受本机地址加端口，例如 127.0.0.1:8080";
            return result;
        }
        result.setup.options.endpoints = notifyEndpointsAt("http://" + host);
    }
    if (const char* value = std::getenv(testCaFileVariable); value && *value)
        result.setup.options.caFile = value;
    return result;
}

NotifyOutcome notifyAfterSign(const AppContext& context, const RunOutcome& run)
{
    const CliNotifySetup setup = cliNotifySetup(context);
    NotifyOutcome outcome;
    if (!setup.error.empty()) {
        printErr("dovrane：" + setup.error + "\n");
        // Nothing is sent with an unusable setup; the outcome has no channels, which notifiedJson
        // turns into an empty array.
        return outcome;
    }
    outcome = notifyAfterRun(notifyReportOf(run), setup.setup, noticeTexts());
    if (const std::string problem = channelFileStatusText(outcome.listStatus); !problem.empty())
        printErr("通知没有发送：" + toTerminal(problem) + "\n");
    if (outcome.historyProblem)
        printErr("通知：" + toTerminal(describeHistoryProblem(outcome.historyProblem)) + "\n");
    for (const ChannelOutcome& channel : outcome.channels) {
        if (!channel.result.ok())
            printErr("通知通道 " + channel.maskedUrl + " 发送失败：" + toTerminal(channelResultText(channel.result))
                     + "\n");
    }
    return outcome;
}

std::string notifiedJson(const NotifyOutcome& outcome)
{
    std::string json = "\"notified\":[";
    for (std::size_t i = 0; i < outcome.channels.size(); ++i) {
        const ChannelOutcome& channel = outcome.channels[i];
        json += (i ? "," : "") + std::string("{\"channel\":") + jsonString(channel.maskedUrl)
            + ",\"notices\":" + std::to_string(channel.notices) + ",\"ok\":" + (channel.result.ok() ? "true" : "false")
            + ",\"error\":"
            + (channel.result.ok() ? std::string("null") : jsonString(toTerminal(channelResultText(channel.result))))
            + "}";
    }
    return json + "]";
}

std::string withNotified(const std::string& jsonLine, const NotifyOutcome& outcome)
{
    // The last brace closes the outer object, and what follows it is kept: {"a":1} and a newline
    // become {"a":1,"notified":[]} and the same newline. Text without a brace comes back
    // unchanged.
    const std::size_t close = jsonLine.rfind('}');
    if (close == std::string::npos)
        return jsonLine;
    return jsonLine.substr(0, close) + "," + notifiedJson(outcome) + jsonLine.substr(close);
}

} // namespace dovrane::cli
