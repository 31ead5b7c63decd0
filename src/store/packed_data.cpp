#include "store/packed_data.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace dovrane {

namespace {

constexpr std::size_t headerSize = 8;
// What the output of an inflate starts with before it grows; the program's
// own files fit.
constexpr std::size_t firstOutputSize = 16 * 1024;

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

// Inflates one zlib stream into at most limit bytes, or gives empty bytes
// when it is damaged, truncated or inflates to more. The stored length only
// bounds the output: a stream may inflate to less, and up to twice as much is
// accepted. The output grows with what the stream really holds, so a small
// file whose header claims a large length costs no more than its data.
std::string inflateBounded(std::string_view stream, std::size_t limit)
{
    z_stream inflater{};
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    // A container is far smaller than 4 GiB; a longer input is cut, which
    // can only make its stream fail.
    inflater.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT_MAX));
    if (inflateInit(&inflater) != Z_OK)
        return {};

    std::string out;
    std::size_t produced = 0;
    int result = Z_OK;
    try {
        // Z_OK means the call made progress, so the loop ends: at the limit
        // the stream may still finish (its trailer needs no output space),
        // else it stops with Z_BUF_ERROR. Z_BUF_ERROR with room left is a
        // truncated stream.
        while (result == Z_OK) {
            if (produced == out.size() && out.size() < limit)
                out.resize(std::min(limit, std::max(firstOutputSize, 2 * out.size())));
            inflater.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            inflater.avail_out = static_cast<uInt>(out.size() - produced);
            result = inflate(&inflater, Z_NO_FLUSH);
            produced = out.size() - inflater.avail_out;
        }
    } catch (const std::bad_alloc&) {
        result = Z_MEM_ERROR;
    }
    inflateEnd(&inflater);
    if (result != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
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
    const std::string_view stream = container.substr(headerSize);
    return inflateBounded(stream, 2 * static_cast<std::size_t>(storedLength));
}

} // namespace dovrane
