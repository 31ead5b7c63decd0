#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dovrane {

// A GBK text decoded to UTF-8 for the pattern matcher, with the way back from
// UTF-8 byte offsets to GBK byte offsets.
//
// The UTF-8 is exactly what gbkToUtf8 gives: every GBK unit (a lead byte
// 0x81..0xFE with a valid trail byte, or any other single byte) decodes to one
// character, and each unit's character is taken from gbkToUtf8 once per
// process. Decoding is one pass that also keeps a checkpoint per block of
// UTF-8 bytes. An offset lookup walks forward from its block's checkpoint or
// from the previous lookup, whichever is nearer behind it: never further than
// one block, and little further than the distance between lookups made in
// ascending order.
class DecodedGbk {
public:
    DecodedGbk() = default;
    // The text ends at its first zero byte. gbk must outlive its use here.
    explicit DecodedGbk(std::string_view gbk) { assign(gbk); }
    DecodedGbk(const DecodedGbk&) = delete;
    DecodedGbk& operator=(const DecodedGbk&) = delete;

    // Decodes another text into the same buffers: pages of a few megabytes
    // that the allocator hands back to the system would cost a page fault per
    // 4 KiB on every use.
    void assign(std::string_view gbk);

    std::string_view utf8() const { return {utf8_.get(), utf8Size_}; }

    // The GBK offset of the character that starts at utf8Offset (of the one
    // that contains it, for an offset inside a character); utf8().size() maps
    // to the length of the GBK text.
    std::uint32_t gbkOffset(std::size_t utf8Offset);

private:
    static constexpr std::size_t blockSize = 32;
    struct Checkpoint {
        std::uint32_t utf8;
        std::uint32_t gbk;
    };

    std::string_view gbk_;
    std::unique_ptr<char[]> utf8_;
    std::size_t utf8Capacity_ = 0;
    std::size_t utf8Size_ = 0;
    std::vector<Checkpoint> checkpoints_{{0, 0}};
    Checkpoint lastLookup_{0, 0};
};

} // namespace dovrane
