#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dovrane::test {

// A QR code's modules as a picture shows them, quiet zone included.
struct QrModules {
    int width = 0;
    int height = 0;
    std::vector<bool> dark; // row by row
    int quietZone = 0; // light modules between the code and the nearest edge
};

// The modules of a code drawn in Unicode half blocks (UTF-8): the lines made
// only of " ", "▀", "▄" and "█" (ANSI colour sequences ignored), each holding
// two rows, a block standing for dark modules. Nothing when there are none.
std::optional<QrModules> modulesFromHalfBlocks(const std::string& text);

// What zbarimg reads in the picture file, its trailing line feed dropped;
// empty when it reads nothing.
std::string zbarDecode(const std::filesystem::path& picture);

// Writes the modules as a greyscale picture (PGM, 8 pixels a module) and
// decodes it with zbarimg.
std::string decodeWithZbar(const QrModules& modules, const std::filesystem::path& picture);

} // namespace dovrane::test
