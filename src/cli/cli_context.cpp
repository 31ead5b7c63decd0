#include "cli/cli_context.h"

#include "store/atomic_file.h"

#include "commands/account_load.h"
#include "commands/data_dir.h"
#include "cli/terminal_text.h"
#include "store/account_store.h"
#include "store/key_store.h"
#include "store/local_forum_list.h"
#include "store/settings_file.h"
#include "text/clock.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace dovrane::cli {
namespace {

bool allDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

struct PreparedContext {
    AppContextPtr context; // null when error is set
    std::string error; // UTF-8, for the user
};

PreparedContext prepareContext(const Invocation& invocation, std::shared_ptr<ProgramEvents> events,
                               bool readingOnly = false)
{
    PreparedContext prepared;
    auto context = std::make_shared<AppContext>();
    context->events = std::move(events);
    if (const char* test = std::getenv(testEndpointsVariable); test && *test) {
        TestEndpoints endpoints = parseTestEndpoints(test);
        if (!endpoints.error.empty()) {
            prepared.error = endpoints.error;
            return prepared;
        }
        context->endpoints = endpoints.endpoints;
    }
    if (const char* now = std::getenv(testNowVariable); now && *now) {
        const std::optional<std::int64_t> millis = parseUnixMillis(now);
        if (!millis) {
            prepared.error = std::string(testNowVariable) + " 只接受 1970 年以来的毫秒数";
            return prepared;
        }
        context->clock = ProgramClock::readingAt(fromUnixMillis(*millis));
    }

    KeyStoreSetting keyStore = chooseKeyStore(invocation.keyStore, std::getenv(keyStoreVariable));
    if (!keyStore.error.empty()) {
        prepared.error = toTerminal(keyStore.error);
        return prepared;
    }
    context->keyStore = std::move(keyStore.store);

    std::error_code error;
    const std::filesystem::path dir = std::filesystem::absolute(
        invocation.dataDir ? std::filesystem::path(*invocation.dataDir) : defaultDataDir(), error);
    if (error) {
        prepared.error = "无法确定数据目录：" + error.message();
        return prepared;
    }
    if (const std::string failure = enterDataDir(dir); !failure.empty()) {
        prepared.error = toTerminal(failure) + "（" + dir.string() + "）";
        return prepared;
    }
    // The files are read and written in it, and the run lock is made there;
    // a command that only reads needs no more than reading.
    if (::access(".", readingOnly ? R_OK | X_OK : R_OK | W_OK | X_OK) != 0) {
        prepared.error = "无法读写数据目录：" + dir.string();
        return prepared;
    }
    context->dataDir = dir;
    prepared.context = std::move(context);
    return prepared;
}

// Says that the file cannot be read; false, for the caller to hand on.
bool reportUnreadable(const char* what, const char* fileName)
{
    // The program's files are never read or written through a link.
    if (isSymbolicLink(fileName))
        printErr(std::string("无法读取") + what + " " + fileName
                 + "：它是一个符号链接，Dovrane 不通过链接读写自己的文件（文件没有改动）。\n");
    else
        printErr(std::string("无法读取") + what + " " + fileName + "\n");
    return false;
}

// The files the subcommand starts from, in the window's order.
bool readDataFiles(AppContext& context, DataFiles files)
{
    if (files == DataFiles::none)
        return true;
    if (files == DataFiles::startup) {
        (void)ensureDefaultLocalForumList(context.dataDir);
        if (!loadSettings(context))
            return reportUnreadable("设置文件", settingsFileName);
    }
    StoredAccounts stored = readAccountFile(context);
    tellKeyNotices(context);
    if (stored.unreadable)
        return reportUnreadable("账号文件", accountFileName);
    context.state.accounts = std::move(stored.accounts);
    return true;
}

} // namespace

TestEndpoints parseTestEndpoints(const std::string& value)
{
    TestEndpoints result;
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || !isLoopbackHost(value.substr(0, colon))
        || !allDigits(value.substr(colon + 1))) {
        result.error = std::string(testEndpointsVariable) + " 只接受本机地址加端口，例如 127.0.0.1:8080";
        return result;
    }
    result.endpoints = endpointsAt(value);
    return result;
}

AppContextPtr openDataDir(const Invocation& invocation, std::shared_ptr<ProgramEvents> events, DataFiles files)
{
    PreparedContext prepared = prepareContext(invocation, std::move(events), files == DataFiles::none);
    if (!prepared.context) {
        printErr(prepared.error + "\n");
        return nullptr;
    }
    return readDataFiles(*prepared.context, files) ? std::move(prepared.context) : nullptr;
}

std::string noSuchAccountText(const std::string& utf8Name)
{
    return "没有名为 " + utf8Name + " 的账号。\n";
}

} // namespace dovrane::cli
