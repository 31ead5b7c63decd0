#pragma once

#include "program/version.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dovrane {


// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
std::filesystem::path autostartDirectory();

// The desktop entry that starts `executable` on `dataDir`, so that a program
// started with the session finds the files of the one started by hand.
// Nothing when a path cannot be written into an entry (not UTF-8, or a
// control character in it).
std::optional<std::string> autostartEntryText(const std::filesystem::path& executable,
                                              const std::filesystem::path& dataDir);

// Writes the entry; true when it was saved. False also when the executable
// does not exist.
bool registerAutostart(const std::filesystem::path& executable, const std::filesystem::path& dataDir,
                       const std::filesystem::path& directory = autostartDirectory());

// Deletes the entry; true when there was one and it is gone.
bool removeAutostart(const std::filesystem::path& directory = autostartDirectory());

// True when the entry exists in `directory`.
bool autostartEntryExists(const std::filesystem::path& directory = autostartDirectory());

// This program's executable, from the system's own record.
std::filesystem::path currentExecutable();

} // namespace dovrane
