#pragma once

#include <optional>
#include <string>

namespace dovrane {

// The window program: Qt's application object, then the main window on the
// data directory named with --data-dir (or the default one), its key where
// --key-store says. Returns the exit status.
int runWindowEntry(int argc, char** argv, const std::optional<std::string>& dataDir,
                   const std::optional<std::string>& keyStore);

} // namespace dovrane
