#pragma once

#include "program/app_context.h"
#include "store/local_forum_list.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace dovrane {

// Sign.dat in the data directory: a packed text of five fields joined by "|":
// autoStart, retryFailed and autoSign ("0" on, anything else off), the thread
// count in decimal and the local forum list's file name; then, only when it
// is not the default, a run's time limit in minutes (0: none).
inline constexpr char settingsFileName[] = "Sign.dat";
inline constexpr int defaultThreadCount = 5;

// Fills context.state.settings from Sign.dat. A missing or empty file gives
// the defaults, which are then written. A damaged file, or one with fewer than
// four fields, changes nothing and is not rewritten. False only when the file
// is there but cannot be read (then too nothing changes).
bool loadSettings(AppContext& context);

// Replaces Sign.dat; true when it was written. Leaves the settings in memory alone.
bool saveSettings(const std::filesystem::path& dataDir, bool autoStart, bool retryFailed, bool autoSign,
                  int threadCount, const std::string& localForumFile,
                  int runTimeLimitMinutes = defaultRunTimeLimitMinutes);

// The integer at the start of a GBK text, as atoi reads it (white space, an
// optional sign, decimal digits; 0 without digits), after turning full-width
// digits, signs and spaces into their ASCII forms. Saturates at the int range.
int parseSettingInteger(std::string_view text);

} // namespace dovrane
