#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

// The container of Sign.dat and Sign_NO.dat: the magic 0x033E0F0D and the
// uncompressed length, both 32-bit little-endian, then one zlib stream
// (absent for empty data).
inline constexpr std::uint32_t packedDataMagic = 0x033E0F0D;

// The largest data a container may hold. unpackData refuses a header that
// claims more, so a damaged header cannot make it reserve gigabytes; packData
// refuses more, so every container the program writes can be read back.
inline constexpr std::size_t maxPackedDataLength = 64u * 1024u * 1024u;

// The largest container packData can produce; a file bigger than this is not
// one of ours.
inline constexpr std::size_t maxPackedContainerSize =
    8 + maxPackedDataLength + maxPackedDataLength / 1000 + 1024;

// The container for the data (zlib's compress2 at the default level), or
// nothing when it cannot be made. Nothing must never be written as a file's
// new contents, hence [[nodiscard]] and no empty-bytes failure value.
[[nodiscard]] std::optional<std::string> packData(std::string_view data);

// The data packed in a container; empty bytes when the input is not a valid
// container or does not decompress. Bytes after the zlib stream are ignored.
std::string unpackData(std::string_view container);

} // namespace dovrane
