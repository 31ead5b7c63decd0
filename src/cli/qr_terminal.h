#pragma once

#include "qrcode/qr_matrix.h"

#include <string>

namespace dovrane::cli {

// A QR code as terminal text, quiet zone included: each line holds two rows
// of modules in Unicode half blocks ("▀", "▄", "█"; a space for two light
// ones), a block standing for dark modules. With `colours` every line is
// drawn black on white (ANSI), so that a phone reads it on a dark terminal
// as on a light one; without, the blocks take the terminal's own colour.
std::string qrTerminalText(const QrMatrix& matrix, bool colours);

// Whether standard output is a terminal that takes ANSI colours.
bool terminalTakesColours();

} // namespace dovrane::cli
