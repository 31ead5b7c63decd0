#pragma once

#include <filesystem>

namespace dovrane {

// The user's base directories: $XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME
// or ~/.local/share. A relative value is ignored, as the XDG rules say. Empty
// when neither the variable nor HOME gives one.
std::filesystem::path xdgConfigHome();
std::filesystem::path xdgDataHome();

} // namespace dovrane
