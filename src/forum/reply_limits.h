#pragma once

#include <cstddef>

namespace dovrane {

// The most each of the service's replies may bring. A reply past its cap
// fails before any of it is kept, so a hostile or broken reply costs each
// request no more than its cap, however many requests run at once.
inline constexpr std::size_t tbsReplyCap = 16u << 10; // a few hundred bytes of JSON
inline constexpr std::size_t signReplyCap = 16u << 10; // a few hundred bytes of JSON
inline constexpr std::size_t loginReplyCap = 64u << 10; // a kilobyte or two of JSON
inline constexpr std::size_t likedPageCap = 1u << 20; // some kilobytes of HTML per page
inline constexpr std::size_t sessionPageCap = 2u << 20; // a mobile start page
inline constexpr std::size_t captchaImageCap = 1u << 20; // a small picture
inline constexpr std::size_t qrLoginReplyCap = 64u << 10; // the QR login's few hundred bytes of JSON

} // namespace dovrane
