#include "forum/client_signing.h"

#include "program/service_config.h"
#include "text/encoding.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace dovrane {

std::string computeSign(std::string_view paramText)
{
    // "&" and "+" are ASCII below 0x40, never the second byte of a GBK character.
    std::string digestInput = urlDecodeUtf8(paramText);
    std::erase(digestInput, '&');
    digestInput += clientSignSalt;
    std::replace(digestInput.begin(), digestInput.end(), '+', ' ');
    std::string sign = md5Hex(digestInput, "UTF-8");
    std::transform(sign.begin(), sign.end(), sign.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    return sign;
}

std::string md5Hex(std::string_view text, std::string_view encoding)
{
    const std::string bytes = encoding == "GBK" ? std::string(text) : gbkToUtf8(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex.push_back(hexDigits[digest[i] >> 4]);
        hex.push_back(hexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string generateClientId()
{
    // One generator per thread, seeded afresh from the clock for every
    // identifier; the thread's id keeps two threads in the same tick apart.
    thread_local std::mt19937 generator;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                       static_cast<std::uint32_t>(thread), static_cast<std::uint32_t>(thread >> 32)};
    generator.seed(seed);
    auto draw = [](int low, int high) {
        return std::to_string(std::uniform_int_distribution<int>(low, high)(generator));
    };
    std::string id = "wappc_";
    id += draw(10000, 99999);
    id += draw(1000, 9999);
    id += draw(1000, 9999);
    id += '_';
    id += draw(100, 999);
    return id;
}

} // namespace dovrane
