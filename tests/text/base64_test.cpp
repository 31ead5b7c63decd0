#include "text/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace dovrane {
namespace {

struct Base64Case {
    std::string bytes;
    std::string text;
};

class Base64Rfc4648 : public ::testing::TestWithParam<Base64Case> { };

TEST_P(Base64Rfc4648, EncodesAndDecodes)
{
    EXPECT_EQ(base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes);
}

// RFC 4648, section 10.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64Rfc4648,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="}, Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"}));

// OpenSSL's encoder as a second, independent implementation.
std::string openSslBase64(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

TEST(Base64, AgreesWithOpenSslOnRandomBytes)
{
    std::mt19937 random(4648);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t length = 0; length < 200; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<char>(byte(random)));
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(text, openSslBase64(bytes)) << length;
        EXPECT_EQ(base64Decode(text), bytes) << length;
    }
}

TEST(Base64, GbkPasswordBytesAsTyped)
{
    EXPECT_EQ(base64Encode("密码"), "w9zC6w=="); // C3 DC C2 EB
    EXPECT_EQ(base64Encode("a"), "YQ==");
}

class Base64Invalid : public ::testing::TestWithParam<std::string> { };

TEST_P(Base64Invalid, GivesNothing)
{
    EXPECT_EQ(base64Decode(GetParam()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64Invalid,
                         ::testing::Values("Zg=", // length not a multiple of four
                                           "Zg",
                                           "Z===", // three padding characters
                                           "====",
                                           "Zg==Zm8=", // padding before the end
                                           "Zm=v",
                                           "Zm9v\n", // no line breaks
                                           "Zm 9v",
                                           "Zm9-", // URL-safe alphabet is not this one
                                           "Zm9_", "Zm9v\xB0\xC9=="));

} // namespace
} // namespace dovrane
