#include "program/xdg_dirs.h"

#include <cstdlib>

namespace dovrane {

namespace {

std::filesystem::path baseDirectory(const char* variable, const char* underHome)
{
    if (const char* value = std::getenv(variable); value && *value && std::filesystem::path(value).is_absolute())
        return value;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / underHome;
    return {};
}

} // namespace

std::filesystem::path xdgConfigHome()
{
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path xdgDataHome()
{
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

} // namespace dovrane
