#include "commands/data_dir.h"

#include "program/xdg_dirs.h"
#include "store/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace dovrane {

std::filesystem::path defaultDataDir()
{
    const std::filesystem::path base = xdgDataHome();
    return (base.empty() ? std::filesystem::current_path() : base) / "dovrane";
}

std::string enterDataDir(const std::filesystem::path& dataDir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(dataDir, error)) {
        // Every directory made on the way is the user's alone, whatever the umask.
        if (!makePrivateDirectories(dataDir))
            return std::string("无法创建数据目录：") + std::strerror(errno);
    }
    if (!fs::is_directory(dataDir, error))
        return "数据目录不是一个目录";
    fs::current_path(dataDir, error);
    if (error)
        return "无法进入数据目录：" + error.message();
    return {};
}

} // namespace dovrane
