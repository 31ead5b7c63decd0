#include "cli/qr_terminal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace dovrane::cli {

std::string qrTerminalText(const QrMatrix& matrix, bool colours)
{
    const int first = -qrQuietZone;
    const int end = matrix.size + qrQuietZone;
    std::string text;
    for (int y = first; y < end; y += 2) {
        if (colours)
            text += "\x1b[30;107m"; // black on bright white
        for (int x = first; x < end; ++x) {
            const bool top = matrix.isDark(x, y);
            const bool bottom = matrix.isDark(x, y + 1);
            text += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
        }
        if (colours)
            text += "\x1b[0m";
        text += '\n';
    }
    return text;
}

bool terminalTakesColours()
{
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace dovrane::cli
