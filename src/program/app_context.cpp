#include "program/app_context.h"
#include "program/main_window_port.h"

#include "text/encoding.h"
#include "program/xdg_dirs.h"

#include <cstdlib>

namespace dovrane {

const char runSummaryCaption[] = "任务完成";

std::filesystem::path defaultSecretKeyFile()
{
    const std::filesystem::path base = xdgConfigHome();
    return (base.empty() ? std::filesystem::path(".") : base) / "dovrane" / "secret.key";
}

std::filesystem::path localForumListPath(const std::filesystem::path& dataDir,
                                         const std::string& localForumFile)
{
    if (localForumFile.empty())
        return {};
    // The name is GBK text like every text of the program, but the file
    // system's names are UTF-8: a name the user typed as "自选.txt" names the
    // file the user sees under that name.
    return dataDir / gbkToUtf8(localForumFile);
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
