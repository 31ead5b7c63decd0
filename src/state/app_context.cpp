#include "state/app_context.h"

#include <cstdlib>

namespace dovrane {

std::filesystem::path defaultSecretKeyFile()
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".";
    }
    return base / "dovrane" / "secret.key";
}

std::filesystem::path localForumListPath(const std::filesystem::path& dataDir,
                                         const std::string& localForumFile)
{
    if (localForumFile.empty())
        return {};
    return dataDir / localForumFile;
}

void setStatusText(AppContext& context, const std::string& text)
{
    if (context.window)
        context.window->setStatusPart(0, text);
}

void fillAccountList(AppContext& context)
{
    std::vector<std::string> names;
    names.reserve(context.state.accounts.size());
    for (const auto& account : context.state.accounts)
        names.push_back(account.userName);
    if (context.window)
        context.window->setAccountList(names);
}

} // namespace dovrane
