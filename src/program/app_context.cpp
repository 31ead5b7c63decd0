#include "program/app_context.h"

#include "text/encoding.h"
#include "program/xdg_dirs.h"

#include <cstdlib>

namespace dovrane {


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

} // namespace dovrane
