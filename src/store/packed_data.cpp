#include "store/packed_data.h"

#include <zlib.h>

#include <new>

namespace dovrane {

namespace {

constexpr std::size_t headerSize = 8;

void putLittleEndian32(std::string& out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

std::uint32_t getLittleEndian32(std::string_view in, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return value;
}

} // namespace

std::optional<std::string> packData(std::string_view data)
{
    const std::size_t n = data.size();
    if (n > maxPackedDataLength)
        return std::nullopt;

    const std::size_t capacity = n + n / 1000 + 1024;
    std::string out;
    try {
        out.resize(headerSize + (n == 0 ? 0 : capacity));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    putLittleEndian32(out, 0, packedDataMagic);
    putLittleEndian32(out, 4, static_cast<std::uint32_t>(n));
    if (n == 0)
        return out;

    uLongf produced = static_cast<uLongf>(capacity);
    const int result =
        compress2(reinterpret_cast<Bytef*>(out.data() + headerSize), &produced,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(n), Z_DEFAULT_COMPRESSION);
    if (result != Z_OK)
        return std::nullopt;
    out.resize(headerSize + produced);
    return out;
}

std::string unpackData(std::string_view container)
{
    if (container.size() < headerSize)
        return {};
    if (getLittleEndian32(container, 0) != packedDataMagic)
        return {};
    const auto storedLength = static_cast<std::int32_t>(getLittleEndian32(container, 4));
    if (storedLength < 1 || static_cast<std::size_t>(storedLength) > maxPackedDataLength)
        return {};

    // The stored length only sizes the output: a stream may inflate to less,
    // and up to twice as much is accepted.
    const std::size_t capacity = 2 * static_cast<std::size_t>(storedLength);
    std::string out;
    try {
        out.resize(capacity);
    } catch (const std::bad_alloc&) {
        return {};
    }
    uLongf produced = static_cast<uLongf>(capacity);
    const std::string_view stream = container.substr(headerSize);
    const int result =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                   reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
    if (result != Z_OK)
        return {};
    out.resize(produced);
    return out;
}

} // namespace dovrane
