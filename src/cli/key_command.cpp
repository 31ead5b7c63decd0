// `dovrane key export` and `dovrane key import`: the account keys carried to
// another machine beside the data directory, through standard output and
// standard input only. An export holds the current key and every other key
// that opens an account of the data directory, one line each; an import adds
// its keys to those kept and never replaces one.

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/terminal_text.h"
#include "store/account_store.h"
#include "store/key_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace dovrane::cli {
namespace {

// Some keys' lines with white space around them, or a key file's 32 bytes.
constexpr std::size_t maxInputSize = 65536;

void wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
}

void tellNotices(const AppContext& context, ConsolePresenter& console)
{
    for (const std::string& text : context.keyStore->takeNotices())
        console.tell(toTerminal(text));
}

std::string placeText(const FoundKey& found, const AppContext& context)
{
    return toTerminal(keyPlaceText(found.place, context.secretKeyFile));
}

// Why there is no key to use (UTF-8, with the line end).
std::string problemText(const FoundKey& found, const AppContext& context)
{
    switch (found.status) {
    case KeyStatus::present:
        break;
    case KeyStatus::missing:
        return "还没有账号密钥：还没有保存过带密码或令牌的账号。\n";
    case KeyStatus::damaged:
        return placeText(found, context) + "不是有效的密钥（" + toTerminal(found.why) + "）。\n";
    case KeyStatus::keyringLocked:
        // The store has said so in this run (its notice), with what helps.
        return {};
    case KeyStatus::keyringUnavailable:
        return "没有可用的桌面密钥环（" + toTerminal(found.why) + "）。\n";
    case KeyStatus::badChoice:
    case KeyStatus::notMade:
        return toTerminal(found.why) + "\n";
    }
    return {};
}

// The whole of standard input, or nothing when it is longer than any key.
std::optional<std::string> readInput()
{
    std::string input;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        input.append(buffer, static_cast<std::size_t>(got));
        OPENSSL_cleanse(buffer, sizeof buffer);
        if (input.size() > maxInputSize) {
            wipe(input);
            return std::nullopt;
        }
    }
    return input;
}

int exportKey(const Invocation& invocation)
{
    // On a screen the key would stay in the scroll-back and in screenshots.
    if (::isatty(STDOUT_FILENO) && !invocation.force) {
        printErr("dovrane：账号密钥不写到终端上。请重定向到文件，例如 dovrane key export > dovrane.key"
                 "（确实要显示在终端上时加 --force）。\n");
        return exitNothingToDo;
    }
    auto console = std::make_shared<ConsolePresenter>(false, true);
    const AppContextPtr context = openDataDir(invocation, console);
    if (!context)
        return exitNothingToDo;
    const FoundKey found = context->keyStore->find(context->secretKeyFile);
    tellNotices(*context, *console);
    if (found.status != KeyStatus::present && found.others.empty()) {
        printErr(problemText(found, *context));
        return exitNothingToDo;
    }
    // The current key, then the others the data directory's accounts need.
    std::string lines;
    if (found.status == KeyStatus::present)
        lines = keyText(found.key) + "\n";
    for (const SecretKeyBytes& other : found.others) {
        if (keyFitOf(*context, other).opened > 0)
            lines += keyText(other) + "\n";
    }
    printOut(lines);
    wipe(lines);
    return exitOk;
}

int importKey(const Invocation& invocation)
{
    if (::isatty(STDIN_FILENO)) {
        printErr("dovrane：请从文件导入账号密钥，例如 dovrane key import < dovrane.key。\n");
        return exitNothingToDo;
    }
    std::optional<std::string> input = readInput();
    const std::optional<std::vector<SecretKeyBytes>> keys = input ? keysFromText(*input) : std::nullopt;
    if (input)
        wipe(*input);
    if (!keys) {
        printErr("标准输入不是 Dovrane 的账号密钥：应为 dovrane key export 写出的内容，或 32 "
                 "字节的密钥文件。\n");
        return exitNothingToDo;
    }

    auto console = std::make_shared<ConsolePresenter>(false, true);
    const AppContextPtr context = openDataDir(invocation, console);
    if (!context)
        return exitNothingToDo;
    // Keys that open none of the stored accounts are most likely the wrong
    // file: the first would seal new accounts here.
    KeyFit fit;
    for (const SecretKeyBytes& key : *keys) {
        const KeyFit each = keyFitOf(*context, key);
        fit.sealed = each.sealed;
        fit.opened = std::max(fit.opened, each.opened);
    }
    if (fit.sealed > 0 && fit.opened == 0 && !invocation.force) {
        printErr("这个密钥打不开数据目录中任何一个已保存的账号（共 " + std::to_string(fit.sealed)
                 + " 个），不是它们的密钥，没有导入。确认要用它时加 --force。\n");
        return exitFailed;
    }

    const FoundKey current = context->keyStore->find(context->secretKeyFile);
    tellNotices(*context, *console);
    switch (current.status) {
    case KeyStatus::present: {
        const auto kept = [&](const SecretKeyBytes& key) {
            return std::any_of(current.others.begin(), current.others.end(), [&](const SecretKeyBytes& other) {
                return CRYPTO_memcmp(other.data(), key.data(), key.size()) == 0;
            });
        };
        if (CRYPTO_memcmp(current.key.data(), keys->front().data(), keys->front().size()) == 0
            && std::all_of(keys->begin() + 1, keys->end(), kept)) {
            printOut("这个账号密钥已在使用中（" + placeText(current, *context) + "）。\n");
            return exitOk;
        }
        break;
    }
    case KeyStatus::keyringLocked:
    case KeyStatus::keyringUnavailable:
    case KeyStatus::badChoice:
        printErr(problemText(current, *context));
        return exitNothingToDo;
    case KeyStatus::missing:
    case KeyStatus::damaged:
    case KeyStatus::notMade:
        break;
    }

    const FoundKey stored = context->keyStore->put(context->secretKeyFile, *keys);
    tellNotices(*context, *console);
    if (stored.status != KeyStatus::present) {
        const std::string why = problemText(stored, *context);
        printErr(why.empty() ? std::string("没能导入账号密钥。\n") : "没能导入账号密钥：" + why);
        return exitNothingToDo;
    }
    std::string done = stored.place == KeyPlace::keyring
        ? std::string("已导入账号密钥，存入了桌面密钥环（“Dovrane 账号密钥”）。")
        : "已导入账号密钥，写入了密钥文件 " + context->secretKeyFile.string() + "。";
    if (current.status == KeyStatus::present)
        done += "原有的密钥都保留着，用它们保存的账号照常打开。";
    if (fit.opened > 0)
        done += "数据目录中 " + std::to_string(fit.opened) + " 个已保存的账号可以打开了。";
    printOut(done + "\n");
    return exitOk;
}

} // namespace

int runKeyCommand(const Invocation& invocation)
{
    return invocation.arguments.front() == "export" ? exportKey(invocation) : importKey(invocation);
}

} // namespace dovrane::cli
