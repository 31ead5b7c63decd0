#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dovrane::cli {

// The subcommands; `dovrane` without one opens the window.
inline constexpr const char* commandNames[] = {"sign", "accounts", "forums", "history", "key", "notify", "help"};

// What the command line asked for, before anything is done.
struct Invocation {
    std::string command; // one of commandNames; empty when none was given
    std::vector<std::string> arguments; // the words after the subcommand
    std::optional<std::string> dataDir; // --data-dir
    bool json = false; // --json (sign, history)
    bool notify = false; // --notify (sign)
    std::optional<std::string> keyStore; // --key-store (file or keyring)
    bool force = false; // --force (key)
    bool qr = false; // --qr (accounts add)
    bool remaining = false; // --remaining (sign)
    std::optional<int> timeLimitMinutes; // --time-limit MINUTES (sign; 0: none)
    std::optional<int> days; // --days N (history)
    std::optional<std::string> on; // --on failures|always|daily (notify add)
    bool help = false; // --help or -h
    bool version = false; // --version
    // What is wrong with the words (UTF-8, for the user); empty when nothing.
    std::string error;
};

// Whether the words ask for the window: no subcommand, nothing to print and
// nothing wrong; --data-dir DIR then names the window's data directory.
bool opensWindow(const Invocation& invocation);

// The program's one reading of its arguments, for the window and the
// subcommands alike. Reads the arguments as the command line takes them: options may come
// before or after the subcommand; "--data-dir DIR" and "--data-dir=DIR" are
// the same; after "--" every word is an argument. Checks the subcommand, its
// words and that each option belongs to it.
Invocation parseInvocation(int argc, char** argv);

} // namespace dovrane::cli
