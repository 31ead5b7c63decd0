#include "cli/cli_context.h"

#include "app/data_dir.h"
#include "cli/terminal_text.h"
#include "store/atomic_file.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace dovrane::cli {
namespace {

// Far above any file of the program; a larger one is not read at all.
constexpr std::size_t dataFileLimit = 64u * 1024u * 1024u;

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

} // namespace

bool checkDataFile(const AppContext& context, const char* fileName, const char* what)
{
    const ReadStatus status = readWholeFile(context.dataDir / fileName, dataFileLimit).status;
    if (status == ReadStatus::ok || status == ReadStatus::missing)
        return true;
    printErr(std::string("无法读取") + what + " " + fileName + "\n");
    return false;
}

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

PreparedContext prepareContext(const Invocation& invocation, std::shared_ptr<WindowPort> window)
{
    PreparedContext prepared;
    auto context = std::make_shared<AppContext>();
    context->window = std::move(window);
    if (const char* test = std::getenv(testEndpointsVariable); test && *test) {
        TestEndpoints endpoints = parseTestEndpoints(test);
        if (!endpoints.error.empty()) {
            prepared.error = endpoints.error;
            return prepared;
        }
        context->endpoints = endpoints.endpoints;
    }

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
    // The files are read and written in it, and the run lock is made there.
    if (::access(".", R_OK | W_OK | X_OK) != 0) {
        prepared.error = "无法读写数据目录：" + dir.string();
        return prepared;
    }
    context->dataDir = dir;
    prepared.context = std::move(context);
    return prepared;
}

} // namespace dovrane::cli
