// `dovrane notify`: the notification channels of the data directory, listed
// masked, added, removed and tried with a test message.

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/notify_channels.h"
#include "cli/terminal_text.h"
#include "notify/channel_list.h"
#include "notify/channel_url.h"
#include "notify/notify_setup.h"
#include "notify_texts/notice_texts.h"
#include "notify_texts/notify_status_texts.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <iostream>

#include <unistd.h>

namespace dovrane::cli {
namespace {

// Tested after each read, so input that never ends cannot fill the memory.
constexpr std::size_t maxUrlSize = 4096;

// One line of standard input (the URL, kept out of the shell's history and
// the process list); nothing when it is empty or far too long.
std::optional<std::string> readUrlFromInput()
{
    std::string input;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A signal can interrupt the read before any data has come; that is not the end of the
        // input, so the read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        input.append(buffer, static_cast<std::size_t>(got));
        // The URL may hold a password or token, so the copy left in the stack buffer is wiped
        // after each piece.
        OPENSSL_cleanse(buffer, sizeof buffer);
        if (input.size() > maxUrlSize)
            return std::nullopt;
    }
    // Blank lines and spaces before the URL are skipped, then the text is cut at the next line end
    // of either kind and trimmed. An empty line followed by "  abc " and a carriage return gives
    // "abc".
    const std::size_t start = input.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::nullopt;
    const std::size_t end = input.find_first_of("\r\n", start);
    std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    OPENSSL_cleanse(input.data(), input.size());
    return line;
}

// The position counts from 1 and is the number that remove and test take. The URL is shown masked
// only, here and in the messages of add and remove that use this line.
std::string listLine(std::size_t position, const StoredChannel& channel)
{
    return std::to_string(position) + ". [" + notifyWhenName(channel.when) + "] " + maskedChannelUrl(channel.url)
        + "\n";
}

int listChannels(const ChannelList& list)
{
    if (list.channels.empty()) {
        printOut("还没有通知通道。用 dovrane notify add 添加一个（地址从标准输入读取）。\n");
        return exitOk;
    }
    std::string text;
    for (std::size_t i = 0; i < list.channels.size(); ++i)
        text += listLine(i + 1, list.channels[i]);
    printOut(text);
    return exitOk;
}

// Writes the complete list, not a change to it, so the caller passes every channel that is to
// remain. A text in keyProblem names the reason when there is one; without it the message falls
// back to the file name.
int saveList(const AppContext& context, const NotifySetup& setup, const std::vector<StoredChannel>& channels)
{
    std::string keyProblem;
    if (saveChannels(setup.file, channels, lockedRecordsOf(context), &keyProblem) != ChannelFileStatus::ok) {
        printErr("通知通道没有保存" + (keyProblem.empty() ? std::string("：无法写入 ") + channelFileName
                                                          : "：" + toTerminal(keyProblem))
                 + "\n");
        return exitNothingToDo;
    }
    return exitOk;
}

// The channels come by value: the new one is added to a copy, and success is reported only after
// that copy has been saved.
int addChannel(const Invocation& invocation, const AppContext& context, const NotifySetup& setup,
               std::vector<StoredChannel> channels)
{
    std::optional<std::string> url;
    // Both a missing word and "-" lead to standard input. A URL given as a word is still used,
    // with a hint about where it stays visible.
    if (invocation.arguments.size() == 2 && invocation.arguments[1] != "-") {
        url = invocation.arguments[1];
        printErr("提示：写在命令行上的地址会留在 shell 历史和进程列表中；含密码或令牌时，"
                 "请改为从标准输入读取：dovrane notify add < 文件\n");
    } else {
        if (::isatty(STDIN_FILENO) == 1)
            printErr("请输入通知通道的地址（一行），然后按回车：\n");
        url = readUrlFromInput();
    }
    if (!url || url->empty()) {
        printErr("dovrane：没有读到通知通道的地址\n");
        return exitNothingToDo;
    }
    const ParsedChannel parsed = parseChannelUrl(*url);
    if (!parsed.url) {
        // Even a URL that could not be parsed is masked, since it may already hold a password.
        printErr("dovrane：" + maskedChannelUrl(*url) + "：" + toTerminal(channelUrlErrorText(parsed.error)) + "\n");
        return exitNothingToDo;
    }
    StoredChannel channel{*url, NotifyWhen::failures};
    // The result is not looked at because checkNotifyArguments has let through only failures,
    // always and daily. Without --on the channel keeps failures.
    if (invocation.on)
        (void)parseNotifyWhen(*invocation.on, channel.when);
    // Compares the exact text and leaves out when the channel notifies, so adding a known URL with
    // another --on is refused; it has to be removed first.
    for (const StoredChannel& existing : channels) {
        if (existing.url == channel.url) {
            printErr("dovrane：这个通知通道已经有了\n");
            return exitNothingToDo;
        }
    }
    channels.push_back(channel);
    if (const int status = saveList(context, setup, channels); status != exitOk)
        return status;
    printOut("已添加：" + listLine(channels.size(), channel));
    return exitOk;
}

int removeChannel(const Invocation& invocation, const AppContext& context, const NotifySetup& setup,
                  std::vector<StoredChannel> channels)
{
    // checkNotifyArguments allows only 1 to 999 here, so the conversion cannot throw and position
    // - 1 below cannot wrap around.
    const std::size_t position = std::stoul(invocation.arguments[1]);
    if (position > channels.size()) {
        printErr("dovrane：没有第 " + invocation.arguments[1] + " 个通知通道（共 " + std::to_string(channels.size())
                 + " 个）\n");
        return exitFailed;
    }
    // Copied before the erase because the message still needs it. Later channels move down by one:
    // of three channels, removing 2 makes the third number 2, so a script that removes several
    // should start with the highest.
    const StoredChannel removed = channels[position - 1];
    channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(position - 1));
    if (const int status = saveList(context, setup, channels); status != exitOk)
        return status;
    printOut("已删除：" + listLine(position, removed));
    return exitOk;
}

int testChannels(const Invocation& invocation, const NotifySetup& setup, const ChannelList& list)
{
    // Holds the position to try, counted from 1; left empty it stands for the whole list.
    std::vector<std::size_t> which;
    if (invocation.arguments.size() == 2) {
        which.push_back(std::stoul(invocation.arguments[1]));
        // Comes before the test for an empty list, so "test 1" without channels ends with
        // exitFailed, while a plain "test" ends with exitNothingToDo.
        if (which[0] > list.channels.size()) {
            printErr("dovrane：没有第 " + invocation.arguments[1] + " 个通知通道（共 "
                     + std::to_string(list.channels.size()) + " 个）\n");
            return exitFailed;
        }
    }
    if (list.channels.empty()) {
        printErr("还没有通知通道。用 dovrane notify add 添加一个。\n");
        return exitNothingToDo;
    }
    const NotifyOutcome outcome = notifyChannels(testNotice(), setup, which);
    std::string text;
    bool allOk = true;
    // The outcome holds only the channels that were tried, so it has an index of its own. For
    // "test 3", i = 0 and 1 are skipped and i = 2 reads outcome.channels[0], printed under number
    // 3.
    for (std::size_t i = 0, shown = 0; i < list.channels.size(); ++i) {
        if (!which.empty() && which[0] != i + 1)
            continue;
        const ChannelOutcome& channel = outcome.channels[shown++];
        text += std::to_string(i + 1) + ". " + channel.maskedUrl + "：" + toTerminal(channelResultText(channel.result))
            + "\n";
        // One failure decides the exit status, but the loop goes on so that each tried channel
        // gets its line.
        allOk = allOk && channel.result.ok();
    }
    printOut(text);
    return allOk ? exitOk : exitFailed;
}

} // namespace

int runNotifyCommand(const Invocation& invocation)
{
    auto window = std::make_shared<ConsolePresenter>(::isatty(STDERR_FILENO) == 1, true);
    const AppContextPtr context = openDataDir(invocation, window, DataFiles::accounts);
    if (!context)
        return exitNothingToDo;
    const CliNotifySetup setup = cliNotifySetup(*context);
    if (!setup.error.empty()) {
        printErr("dovrane：" + setup.error + "\n");
        return exitNothingToDo;
    }
    const ChannelList list = readChannels(setup.setup.file);
    // The key store pointer may be null, so it is tested before its notices are taken. They are
    // printed ahead of the status test, so they appear even when the command stops there.
    for (const std::string& notice : context->keyStore ? context->keyStore->takeNotices() : std::vector<std::string>{})
        printErr(toTerminal(notice) + "\n");
    // Every action stops here, not just list: add and remove save the whole list again and would
    // start from one that was not read properly.
    if (list.status != ChannelFileStatus::ok) {
        printErr("dovrane：" + toTerminal(channelFileStatusText(list.status))
                 + "。放回原来的密钥（dovrane key import），或删除这个文件后重新添加通道。\n");
        return exitNothingToDo;
    }
    // Uses the same default as checkNotifyArguments. Unknown actions were refused there, so what
    // is left after the three tests is list.
    const std::string action = invocation.arguments.empty() ? "list" : invocation.arguments[0];
    if (action == "add")
        return addChannel(invocation, *context, setup.setup, list.channels);
    if (action == "remove")
        return removeChannel(invocation, *context, setup.setup, list.channels);
    if (action == "test")
        return testChannels(invocation, setup.setup, list);
    return listChannels(list);
}

} // namespace dovrane::cli
