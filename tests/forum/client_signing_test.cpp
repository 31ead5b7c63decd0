#include "forum/client_signing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dovrane {
namespace {

struct DigestCase {
    std::string text;
    std::string hex;
};

class Md5Rfc1321 : public ::testing::TestWithParam<DigestCase> { };

TEST_P(Md5Rfc1321, Digests)
{
    EXPECT_EQ(md5Hex(GetParam().text), GetParam().hex);
    // Pure ASCII: the same bytes in GBK and in UTF-8.
    EXPECT_EQ(md5Hex(GetParam().text, "UTF-8"), GetParam().hex);
}

// The test suite of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Md5Rfc1321,
    ::testing::Values(DigestCase{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      DigestCase{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      DigestCase{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      DigestCase{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      DigestCase{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      DigestCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                 "d174ab98d277d9f5a5611c2c9f419d9f"},
                      DigestCase{"1234567890123456789012345678901234567890"
                                 "1234567890123456789012345678901234567890",
                                 "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(Md5Hex, EncodingNameChoosesTheBytes)
{
    // 吧 is B0 C9 in GBK and E5 90 A7 in UTF-8 (digests from Python's hashlib).
    const std::string gbkDigest = "9677eb62c2f07640c6a56f8fb10960c4";
    const std::string utf8Digest = "9ff279f5410e4de2218aa493a76340fe";
    EXPECT_EQ(md5Hex("吧"), gbkDigest);
    EXPECT_EQ(md5Hex("吧", "GBK"), gbkDigest);
    EXPECT_EQ(md5Hex("吧", "UTF-8"), utf8Digest);
    // Only "GBK" exactly keeps the GBK bytes; any other name means UTF-8.
    EXPECT_EQ(md5Hex("吧", "gbk"), utf8Digest);
    EXPECT_EQ(md5Hex("吧", "Big5"), utf8Digest);
}

struct SignCase {
    std::string paramText;
    std::string sign;
};

class ComputeSign : public ::testing::TestWithParam<SignCase> { };

TEST_P(ComputeSign, MatchesTheDigestComputedInPython)
{
    EXPECT_EQ(computeSign(GetParam().paramText), GetParam().sign);
}

// Expected values from Python, written from the digest rule alone:
//   text = urllib.parse.unquote_to_bytes(p).decode("utf-8").replace("&", "") + salt
//   hashlib.md5(text.replace("+", " ").encode("utf-8")).hexdigest().upper()
// with salt = "tiebaclient!!!".
INSTANTIATE_TEST_SUITE_P(
    Python, ComputeSign,
    ::testing::Values(
        // Nothing but the salt.
        SignCase{"", "8BAFCAA5E0B396536D4D7878549705E5"},
        // "+", its escape and a space all digest as a space.
        SignCase{"kw=a+b", "570DE659DBC112B94BDB7C25EA65361F"},
        SignCase{"kw=a%2Bb", "570DE659DBC112B94BDB7C25EA65361F"},
        SignCase{"kw=a b", "570DE659DBC112B94BDB7C25EA65361F"},
        // An escaped "&" goes the way of the separators.
        SignCase{"kw=a%26b&x=1", "B9B20A0EFC3B7BE1CAAA1A09AE9B71EB"},
        SignCase{"kw=abx=1", "B9B20A0EFC3B7BE1CAAA1A09AE9B71EB"},
        SignCase{"salt=tiebaclient%21%21%21", "B643C503767BD482A5B233FF44E5EA89"},
        // A sign-in body and a login body.
        SignCase{"BDUSS=abc~-123&_client_id=wappc_1234567890123_123&_client_type=2"
                 "&_client_version=9.7.8.0&fid=52&kw=%E5%90%A7&tbs=0a1b2c&timestamp=1700000000000",
                 "555F049518591ED19C774ACC96316FDB"},
        SignCase{"_client_id=wappc_1368854890123_456&_client_type=2&_client_version=9.7.8.0"
                 "&from=tieba&net_type=1&passwd=%4D%54%49%7A&un=%E4%B8%AD%E6%96%87",
                 "A33BCE90EF18E5BF2EC45BD2FFC2CD57"}));

TEST(ComputeSign, IsAlwaysThirtyTwoUpperCaseHexDigits)
{
    for (const std::string text : {"", "a", "kw=%E5%90%A7", "x=1&y=2", "吧"}) {
        const std::string sign = computeSign(text);
        EXPECT_EQ(sign.size(), 32u) << text;
        EXPECT_EQ(sign.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    }
}

// "wappc_", 10000..99999, 1000..9999 twice, "_", 100..999.
bool hasClientIdShape(const std::string& id)
{
    if (id.size() != 23 || !id.starts_with("wappc_") || id[19] != '_')
        return false;
    const auto number = [&id](size_t at, size_t length) {
        const std::string digits = id.substr(at, length);
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(digits);
    };
    const int r1 = number(6, 5);
    const int r2 = number(11, 4);
    const int r3 = number(15, 4);
    const int r4 = number(20, 3);
    return r1 >= 10000 && r1 <= 99999 && r2 >= 1000 && r2 <= 9999 && r3 >= 1000 && r3 <= 9999 && r4 >= 100
        && r4 <= 999;
}

TEST(GenerateClientId, ShapeCheckRejectsNearMisses)
{
    EXPECT_TRUE(hasClientIdShape("wappc_1234512341234_123"));
    EXPECT_FALSE(hasClientIdShape("wappc_0234512341234_123"));
    EXPECT_FALSE(hasClientIdShape("wappc_1234502341234_123"));
    EXPECT_FALSE(hasClientIdShape("wappc_1234512341234_023"));
    EXPECT_FALSE(hasClientIdShape("wappc_1234512341234-123"));
    EXPECT_FALSE(hasClientIdShape("wappc_123451234123_123"));
    EXPECT_FALSE(hasClientIdShape("wappc_12345123412a4_123"));
}

TEST(GenerateClientId, HasTheFixedShapeOnEveryThread)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 500;
    std::vector<std::vector<std::string>> drawn(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[static_cast<size_t>(t)].push_back(generateClientId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<std::string> distinct;
    for (const auto& ids : drawn) {
        ASSERT_EQ(ids.size(), static_cast<size_t>(perThread));
        for (const std::string& id : ids) {
            EXPECT_TRUE(hasClientIdShape(id)) << id;
            distinct.insert(id);
        }
    }
    // Equal identifiers are allowed within one clock tick, but a generator
    // that is not reseeded, or seeded alike everywhere, would repeat itself.
    EXPECT_GT(distinct.size(), static_cast<size_t>(threadCount * perThread / 2));
}

} // namespace
} // namespace dovrane
