#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dovrane {

// The modules of a QR code, without its quiet zone: size × size, row by row.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;

    bool isDark(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y * size + x)];
    }
};

// Every reader wants this much light around a code: four modules on each side.
inline constexpr int qrQuietZone = 4;

// The code of the text's bytes (byte mode, error correction level M, the
// smallest version that holds them); nothing when the text is empty or too long.
std::optional<QrMatrix> encodeQr(const std::string& text);

} // namespace dovrane
