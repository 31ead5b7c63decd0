#include "commands/autostart.h"

#include "program/xdg_dirs.h"
#include "store/atomic_file.h"

#include <system_error>

namespace dovrane {

namespace {

bool isValidUtf8WithoutControls(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7f)
            return false;
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// One argument of an Exec line: quoted, with the quoting rule's escapes,
// then the string value's own escape of the backslash, and "%" doubled so
// that it is no field code.
std::string execArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        switch (c) {
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace

std::filesystem::path autostartDirectory()
{
    const std::filesystem::path base = xdgConfigHome();
    return base.empty() ? base : base / "autostart";
}

std::optional<std::string> autostartEntryText(const std::filesystem::path& executable,
                                              const std::filesystem::path& dataDir)
{
    const std::string program = executable.string();
    const std::string data = dataDir.string();
    if (!isValidUtf8WithoutControls(program) || !isValidUtf8WithoutControls(data))
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Dovrane\n"
           "Comment=Sign in to every followed Tieba forum\n"
           "Exec="
        + execArgument(program) + " --data-dir " + execArgument(data)
        + "\n"
          "Icon=io.github.dovrane.Dovrane\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool registerAutostart(const std::filesystem::path& executable, const std::filesystem::path& dataDir,
                       const std::filesystem::path& directory)
{
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_regular_file(executable, error))
        return false;
    const auto text = autostartEntryText(executable, dataDir);
    if (!text)
        return false;
    std::filesystem::create_directories(directory, error);
    return writeFileAtomically(directory / (std::string(autostartEntryName) + ".desktop"), *text);
}

bool removeAutostart(const std::filesystem::path& directory)
{
    std::error_code error;
    return !directory.empty()
        && std::filesystem::remove(directory / (std::string(autostartEntryName) + ".desktop"), error);
}

bool autostartEntryExists(const std::filesystem::path& directory)
{
    std::error_code error;
    return std::filesystem::exists(directory / (std::string(autostartEntryName) + ".desktop"), error);
}

std::filesystem::path currentExecutable()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

} // namespace dovrane
