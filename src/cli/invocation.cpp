/*
 * Turns argv into an Invocation in one pass, then judges the result. parseInvocation sorts the
 * arguments into options and plain words and stops at the first malformed option; the first word
 * becomes the command and the others its arguments. checkOptions and then checkArguments look at
 * the assembled whole, each answering with an error text that is empty when nothing is wrong.
 * Problems travel only in invocation.error, with no output and no exit here, so a caller has to
 * look at that field before it acts on the others.
 */
#include "cli/invocation.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane::cli {
namespace {

constexpr std::string_view dataDirOption = "--data-dir";
constexpr std::string_view keyStoreOption = "--key-store";

bool knownCommand(std::string_view word)
{
    return std::any_of(std::begin(commandNames), std::end(commandNames),
                       [&](const char* name) { return word == name; });
}

// Declared ahead of its definition because checkArguments hands the notify words over to it.
std::string checkNotifyArguments(const Invocation& invocation);

// The words each subcommand takes after its name, or an error text.
std::string checkArguments(const Invocation& invocation)
{
    const auto& args = invocation.arguments;
    if (invocation.command == "sign" && !args.empty())
        return "sign 不接受参数：" + args.front();
    if (invocation.command == "accounts") {
        if (args.empty() || (args.size() == 1 && args[0] == "list"))
            return {};
        // With --qr a name is refused instead of ignored: "accounts add --qr bob" gets the usage
        // text. This test has to come before the general add branch, which would demand a name.
        if (args[0] == "add" && invocation.qr) {
            if (args.size() == 1)
                return {};
            return "用法：dovrane accounts add --qr（扫码登录的账号名由服务告知）";
        }
        if (args[0] == "add" || args[0] == "remove") {
            if (args.size() == 2 && !args[1].empty())
                return {};
            return "用法：dovrane accounts " + args[0] + " 账号名";
        }
        return "未知的 accounts 操作：" + args[0] + "（可用：list、add、remove）";
    }
    if (invocation.command == "forums" && args.size() > 1)
        return "forums 最多接受一个账号名";
    // The size is tested first, so args[0] is read only when there is exactly one word.
    // runKeyCommand relies on this check when it takes the front of the arguments.
    if (invocation.command == "key" && (args.size() != 1 || (args[0] != "export" && args[0] != "import")))
        return "用法：dovrane key export > 文件，或 dovrane key import < 文件";
    if (invocation.command == "history" && args.size() > 1)
        return "history 最多接受一个账号名";
    if (invocation.command == "notify")
        return checkNotifyArguments(invocation);
    if (invocation.command == "help" && args.size() > 1)
        return "help 最多接受一个子命令名";
    return {};
}

// notify [list] | add [URL] | remove N | test [N]; --on with add only.
std::string checkNotifyArguments(const Invocation& invocation)
{
    const auto& args = invocation.arguments;
    // At most three digits, so std::stoi can neither throw nor overflow: "7" and "007" pass, "0",
    // "1000" and "-1" do not. removeChannel and testChannels convert the same word again without a
    // check of their own.
    const auto isNumber = [](const std::string& word) {
        return !word.empty() && word.size() < 4 && word.find_first_not_of("0123456789") == std::string::npos
            && std::stoi(word) > 0;
    };
    // No word means list, so "notify --on daily" is refused below just as "notify list --on daily"
    // is.
    const std::string action = args.empty() ? "list" : args[0];
    if (invocation.on && action != "add")
        return "选项 --on 只能用于 notify add";
    if (invocation.on && *invocation.on != "failures" && *invocation.on != "always" && *invocation.on != "daily")
        return "选项 --on 需要 failures、always 或 daily：" + *invocation.on;
    if (action == "list" && args.size() <= 1)
        return {};
    // The URL may be left out; addChannel then reads it from standard input.
    if (action == "add" && args.size() <= 2)
        return {};
    if (action == "remove" && args.size() == 2 && isNumber(args[1]))
        return {};
    if (action == "test" && (args.size() == 1 || (args.size() == 2 && isNumber(args[1]))))
        return {};
    // A known action that gets this far has the wrong number of words or a bad position, so the
    // usage is shown; an unknown one is named in the last message.
    if (action == "add" || action == "remove" || action == "test" || action == "list")
        return "用法：dovrane notify list | add [地址] [--on failures|always|daily] | remove 序号 | test [序号]";
    return "未知的 notify 操作：" + action + "（可用：list、add、remove、test）";
}

// Tests whether an option was given, not its value: "--time-limit 0" holds a 0 and is still
// refused outside sign. Without a subcommand the command is empty and matches none of the names,
// so each option tested here is refused for the window too.
std::string checkOptions(const Invocation& invocation)
{
    const std::string& command = invocation.command;
    if (invocation.json && command != "sign" && command != "history")
        return "选项 --json 只能用于 sign 和 history 子命令";
    if (invocation.timeLimitMinutes && command != "sign")
        return "选项 --time-limit 只能用于 sign 子命令";
    if ((invocation.notify || invocation.remaining) && command != "sign")
        return std::string("选项 ") + (invocation.notify ? "--notify" : "--remaining") + " 只能用于 sign 子命令";
    if (invocation.days && command != "history")
        return "选项 --days 只能用于 history 子命令";
    if (invocation.on && command != "notify")
        return "选项 --on 只能用于 notify 子命令";
    if (invocation.force && command != "key")
        return "选项 --force 只能用于 key 子命令";
    if (invocation.qr && (command != "accounts" || invocation.arguments.empty() || invocation.arguments[0] != "add"))
        return "选项 --qr 只能用于 accounts add";
    return {};
}

// A number of days: 1 to 36500, in decimal digits.
std::optional<int> parseDays(std::string_view text)
{
    // The digit test and the limit of five characters keep std::stoi from throwing or overflowing:
    // the largest text that passes is "99999", which the range test then refuses.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int days = std::stoi(std::string(text));
    return days >= 1 && days <= 36500 ? std::optional<int>(days) : std::nullopt;
}

// Works as parseDays does but has no lower bound, because 0 is a valid answer meaning no limit.
// 10080 passes and 10081 does not.
std::optional<int> parseMinutes(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int minutes = std::stoi(std::string(text));
    return minutes <= 10080 ? std::optional<int>(minutes) : std::nullopt;
}

} // namespace

// Meant for a finished result of parseInvocation: options that need a subcommand have set the
// error by then, so they need no test of their own here.
bool opensWindow(const Invocation& invocation)
{
    return invocation.command.empty() && !invocation.help && !invocation.version && invocation.error.empty();
}

Invocation parseInvocation(int argc, char** argv)
{
    Invocation invocation;
    std::vector<std::string> words;
    bool optionsEnded = false;
    // The value of "--name VALUE" or "--name=VALUE"; nothing for another
    // word. A name without its value sets the error (an empty value comes back).
    const auto valueOf = [&](std::string_view arg, std::string_view name, int& i,
                             const char* missing) -> std::optional<std::string_view> {
        // The index is taken by reference and moved on, so the loop does not read the value again
        // as a word. The value may begin with a dash: "--days -3" takes "-3", which parseDays then
        // refuses.
        if (arg == name) {
            if (i + 1 >= argc) {
                invocation.error = missing;
                return std::string_view();
            }
            return std::string_view(argv[++i]);
        }
        // The character after the name must be "=", so "--daysX" is left to end as an unknown
        // option. "--days=" gives an empty view, which counts as a value and not as no match.
        if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
            return arg.substr(name.size() + 1);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is a word, not an option, because notify add takes it to mean standard input.
        // An empty argument is a word as well and is left for the later checks to judge.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == dataDirOption) {
            if (i + 1 >= argc) {
                invocation.error = "选项 --data-dir 需要一个目录";
                return invocation;
            }
            invocation.dataDir = argv[++i];
        } else if (arg.starts_with("--data-dir=")) {
            invocation.dataDir = std::string(arg.substr(dataDirOption.size() + 1));
        } else if (arg == keyStoreOption) {
            if (i + 1 >= argc) {
                invocation.error = "选项 --key-store 需要 file 或 keyring";
                return invocation;
            }
            invocation.keyStore = argv[++i];
        } else if (arg.starts_with("--key-store=")) {
            invocation.keyStore = std::string(arg.substr(keyStoreOption.size() + 1));
        } else if (arg == "--force") {
            invocation.force = true;
        } else if (arg == "--qr") {
            invocation.qr = true;
        } else if (arg == "--json") {
            invocation.json = true;
        } else if (arg == "--notify") {
            invocation.notify = true;
        } else if (arg == "--remaining") {
            invocation.remaining = true;
        } else if (const auto days = valueOf(arg, "--days", i, "选项 --days 需要一个天数")) {
            // A missing value also comes back as an empty view, so the error is looked at first;
            // otherwise parseDays would refuse the empty text and replace the message. Every other
            // error returns at once, so one found here comes from valueOf.
            if (!invocation.error.empty())
                return invocation;
            invocation.days = parseDays(*days);
            if (!invocation.days) {
                invocation.error = "选项 --days 需要 1 到 36500 之间的天数：" + std::string(*days);
                return invocation;
            }
        } else if (const auto minutes = valueOf(arg, "--time-limit", i, "选项 --time-limit 需要一个分钟数")) {
            if (!invocation.error.empty())
                return invocation;
            invocation.timeLimitMinutes = parseMinutes(*minutes);
            if (!invocation.timeLimitMinutes) {
                invocation.error = "选项 --time-limit 需要 0 到 10080 之间的分钟数：" + std::string(*minutes);
                return invocation;
            }
        } else if (const auto on = valueOf(arg, "--on", i, "选项 --on 需要 failures、always 或 daily")) {
            if (!invocation.error.empty())
                return invocation;
            // Stored as given; checkNotifyArguments compares it with the three accepted words once
            // the subcommand is known.
            invocation.on = std::string(*on);
        } else if (arg == "--help" || arg == "-h") {
            invocation.help = true;
        } else if (arg == "--version") {
            invocation.version = true;
        } else {
            invocation.error = "未知选项：" + std::string(arg);
            return invocation;
        }
    }
    // Catches both "--data-dir=" and an empty word after --data-dir. It runs after the loop, so
    // with a repeated option only the last value counts.
    if (invocation.dataDir && invocation.dataDir->empty()) {
        invocation.error = "选项 --data-dir 需要一个目录";
        return invocation;
    }
    if (words.empty()) {
        // The window takes --data-dir only.
        if (!invocation.help)
            invocation.error = checkOptions(invocation);
        return invocation;
    }
    // Runs before the help test, so an unknown subcommand is an error even with --help. The
    // command stays empty then, which keeps its promise to be one of commandNames or nothing.
    if (!knownCommand(words.front())) {
        invocation.error = "未知子命令：" + words.front();
        return invocation;
    }
    invocation.command = words.front();
    invocation.arguments.assign(words.begin() + 1, words.end());
    // Help skips both checks, so "dovrane sign extra --help" is not an error.
    if (invocation.help)
        return invocation;
    // Only one error is kept, and a misplaced option is reported before wrong words.
    invocation.error = checkOptions(invocation);
    if (invocation.error.empty())
        invocation.error = checkArguments(invocation);
    return invocation;
}

} // namespace dovrane::cli
