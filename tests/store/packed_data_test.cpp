/*
 * Checks packData and unpackData, which turn bytes into a container and back: an eight-byte
 * header, then a zlib stream that is left out for empty data. Containers are compared with
 * Python's in both directions, then damaged or given false lengths to see what unpackData refuses,
 * and it answers refusals with an empty string. The replaced operator new feeds two globals that
 * LargestAllocation switches on and reads, so a test can bound the memory one call asks for. Only
 * one such watch may live at a time, since all of them share those globals.
 */
#include "store/packed_data.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Every allocation of this test program passes here, so a test can see the
// largest block the code under test asked for. The library's operator delete
// frees with std::free, which matches.
namespace {
std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};
} // namespace

void* operator new(std::size_t size)
{
    if (watchingAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
        // When the exchange fails, it reloads seen with the current value, so the loop ends once
        // this size is stored or a larger one is already there.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) { }
    }
    // malloc(0) may return null, which would look like exhausted memory, so a request for zero
    // bytes takes one.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

namespace dovrane::test {
namespace {

// The largest single allocation made while it lives.
class LargestAllocation {
public:
    LargestAllocation()
    {
        // Cleared before watching starts, so the peak of an earlier watch cannot carry over into
        // this one.
        largestAllocation = 0;
        watchingAllocations = true;
    }
    // A copy's destructor would switch watching off while the original still lives.
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    ~LargestAllocation() { watchingAllocations = false; }
    std::size_t bytes() const { return largestAllocation.load(); }
};

// Makes the eight-byte header alone. header(3) gives 0D 0F 3E 03 03 00 00 00.
std::string header(std::uint32_t storedLength)
{
    std::string bytes = "\x0D\x0F\x3E\x03";
    // Shifting writes the lowest byte first whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((storedLength >> (8 * i)) & 0xFF);
    return bytes;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    // The standard fixes the sequence mt19937 gives for a seed, so a failing sample comes back the
    // same on the next run.
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A zlib stream of the data made by Python, so the reader is not checked
// against the writer alone.
std::string pythonCompress(const TempDir& dir, const std::string& data)
{
    writeBytes(dir / "plain", data);
    EXPECT_EQ(runOracle({"compress6", (dir / "plain").string(), (dir / "z").string()}).exitCode, 0);
    return readBytes(dir / "z");
}

TEST(PackedData, EmptyDataIsTheBareHeader)
{
    const auto packed = packData("");
    ASSERT_TRUE(packed);
    // The literal holds zero bytes, so its length is given; without it the string would end after
    // the fourth byte.
    EXPECT_EQ(*packed, std::string("\x0D\x0F\x3E\x03\x00\x00\x00\x00", 8));
    EXPECT_EQ(unpackData(*packed), "");
}

TEST(PackedData, AbcHasItsLengthAndAZlibStream)
{
    const auto packed = packData("abc");
    ASSERT_TRUE(packed);
    ASSERT_GE(packed->size(), 10u);
    // 78 9C is the zlib header for the default level, so this checks the start of the stream
    // without fixing its deflate bytes.
    EXPECT_EQ(packed->substr(0, 10), header(3) + "\x78\x9C");
    EXPECT_EQ(unpackData(*packed), "abc");
}

struct Sample {
    const char* name;
    std::string data;
};

// googletest finds this overload for its failure messages; without it the struct would be printed
// as raw bytes.
void PrintTo(const Sample& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class PackedDataAgainstPython : public ::testing::TestWithParam<Sample> { };

// Equality byte for byte is stricter than a round trip: another level or strategy could unpack
// correctly and still fail here.
TEST_P(PackedDataAgainstPython, StreamIsWhatZlibMakesAtLevelSix)
{
    TempDir dir;
    const std::string& data = GetParam().data;
    const auto packed = packData(data);
    ASSERT_TRUE(packed);
    // Empty data has no stream at all, whereas zlib would make a non-empty one from it, so Python
    // is not asked.
    const std::string expectedStream = data.empty() ? std::string() : pythonCompress(dir, data);
    EXPECT_EQ(*packed, header(static_cast<std::uint32_t>(data.size())) + expectedStream);
}

TEST_P(PackedDataAgainstPython, PythonReadsWhatWePack)
{
    TempDir dir;
    const std::string& data = GetParam().data;
    const auto packed = packData(data);
    ASSERT_TRUE(packed);
    writeBytes(dir / "packed", *packed);
    ASSERT_EQ(runOracle({"unpack", (dir / "packed").string(), (dir / "out").string()}).exitCode,
              data.empty() ? 2 : 0); // an empty container holds no data to read
    EXPECT_EQ(readBytes(dir / "out"), data);
}

TEST_P(PackedDataAgainstPython, WeReadWhatPythonPacks)
{
    TempDir dir;
    const std::string& data = GetParam().data;
    writeBytes(dir / "plain", data);
    ASSERT_EQ(runOracle({"pack", (dir / "plain").string(), (dir / "packed").string()}).exitCode, 0);
    EXPECT_EQ(unpackData(readBytes(dir / "packed")), data);
}

// zero_bytes gives its length so the embedded zeros survive. repetitive_200k is 20000 times 11
// bytes, 220000 in all, and compresses well, while the random samples hardly compress.
INSTANTIATE_TEST_SUITE_P(Samples, PackedDataAgainstPython,
                         ::testing::Values(Sample{"empty", ""}, Sample{"abc", "abc"},
                                           Sample{"settings", "1|1|1|5|Sign_Tieba.txt"},
                                           Sample{"gbk_names", "李毅|魔兽世界|贴吧|"},
                                           Sample{"zero_bytes", std::string("a\0b\0\0c", 6)},
                                           Sample{"repetitive_200k", repeated("forum name|", 20000)},
                                           Sample{"random_64k", randomBytes(65536, 7)},
                                           Sample{"random_1m", randomBytes(1 << 20, 11)}),
                         CaseName());

struct BadContainer {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadContainer& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnpackRefuses : public ::testing::TestWithParam<BadContainer> { };

TEST_P(UnpackRefuses, GivesEmptyBytes)
{
    EXPECT_EQ(unpackData(GetParam().bytes), "");
}

// Two bytes of zlib header, five of deflate data and a four-byte checksum; the cases below cut it
// at these places. The length is given because the stream contains a zero byte.
const std::string abcStream = std::string("\x78\x9C\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 11);

// Apart from the cases that shorten the header or the stream, each spoils one thing. seven_bytes
// is one short of a header, truncated_stream keeps a single checksum byte, and header(1) allows
// two bytes of output where the stream holds three.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackRefuses,
    ::testing::Values(BadContainer{"seven_bytes", header(3).substr(0, 7)},
                      BadContainer{"wrong_magic", "\x0D\x0F\x3E\x04" + header(3).substr(4) + abcStream},
                      BadContainer{"magic_big_endian", "\x03\x3E\x0F\x0D" + header(3).substr(4) + abcStream},
                      BadContainer{"stored_length_zero", header(0) + abcStream},
                      BadContainer{"stored_length_negative", header(0x80000000u) + abcStream},
                      BadContainer{"stored_length_over_64_mib", header(64u * 1024 * 1024 + 1) + abcStream},
                      BadContainer{"stored_length_at_old_bound", header(1073741823u) + abcStream},
                      BadContainer{"no_stream", header(3)},
                      BadContainer{"truncated_stream", header(3) + abcStream.substr(0, 8)},
                      BadContainer{"raw_deflate_without_wrapper", header(3) + abcStream.substr(2, 5)},
                      BadContainer{"inflates_past_twice_the_length", header(1) + abcStream}),
    CaseName());

TEST(PackedData, TheKnownAbcStreamIsValid)
{
    // The refusals above must fail for their header, not for their stream.
    EXPECT_EQ(unpackData(header(3) + abcStream), "abc");
}

TEST(PackedData, StoredLengthOnlySizesTheOutput)
{
    const std::string data = repeated("0123456789", 10); // 100 bytes
    // Drops the eight header bytes, so the same stream can stand under different lengths.
    const std::string stream = packData(data)->substr(8);
    EXPECT_EQ(unpackData(header(50) + stream), data) << "exactly twice the stored length fits";
    EXPECT_EQ(unpackData(header(49) + stream), "") << "one byte more than twice does not";
    EXPECT_EQ(unpackData(header(5000) + stream), data) << "a larger stored length is not padded";
    EXPECT_EQ(unpackData(header(64u * 1024 * 1024) + stream), data) << "the largest accepted length";
}

TEST(PackedData, AClaimedLengthCostsOnlyWhatTheStreamHolds)
{
    // 12 bytes whose header claims 64 MiB, followed by no valid stream.
    const std::string tiny = fromHex("0d0f3e030000000478787878");
    {
        // The inner scope keeps the watch to the unpacking; the input is built outside it and does
        // not count.
        LargestAllocation watch;
        EXPECT_EQ(unpackData(tiny), "");
        EXPECT_LT(watch.bytes(), 64u * 1024) << "no output area for the claimed length";
    }
    // A valid 100-byte stream under the same claim.
    const std::string data = repeated("0123456789", 10);
    // Packed before the watch starts, or packData's own buffers would count as well.
    const std::string claimed = header(64u * 1024 * 1024) + packData(data)->substr(8);
    {
        LargestAllocation watch;
        EXPECT_EQ(unpackData(claimed), data);
        EXPECT_LT(watch.bytes(), 64u * 1024);
    }
    // Real data grows the output as it comes, at most to twice its size.
    const std::string big = randomBytes(1 << 20, 5);
    const std::string bigClaimed = header(64u * 1024 * 1024) + packData(big)->substr(8);
    {
        LargestAllocation watch;
        EXPECT_EQ(unpackData(bigClaimed), big);
        // For 1 MiB of data the limit is 2097153 bytes, far below the 64 MiB the header claims.
        EXPECT_LE(watch.bytes(), 2u * big.size() + 1);
    }
}

TEST(PackedData, EveryChangedStreamByteIsRefused)
{
    const auto packed = packData("李毅|魔兽世界|贴吧|一个不签到的吧|");
    ASSERT_TRUE(packed);
    // Starts after the header, because a changed length need not be an error: it only bounds the
    // output.
    for (std::size_t i = 8; i < packed->size(); ++i) {
        std::string damaged = *packed;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_EQ(unpackData(damaged), "") << "byte " << i;
    }
}

TEST(PackedData, BytesAfterTheStreamAreIgnored)
{
    const auto packed = packData("a|b|");
    ASSERT_TRUE(packed);
    EXPECT_EQ(unpackData(*packed + "trailing garbage"), "a|b|");
    // A second container behind the first is ignored too; its data is not appended.
    EXPECT_EQ(unpackData(*packed + *packed), "a|b|");
}

TEST(PackedData, LargestDataRoundTripsAndOneByteMoreIsRefused)
{
    // One piece more than the division gives reaches at least the maximum, and resize then cuts to
    // exactly that length.
    std::string data = repeated("forum|", maxPackedDataLength / 6 + 1);
    data.resize(maxPackedDataLength);
    const auto packed = packData(data);
    ASSERT_TRUE(packed);
    EXPECT_LE(packed->size(), maxPackedContainerSize);
    EXPECT_EQ(unpackData(*packed), data);

    data += 'x';
    EXPECT_FALSE(packData(data));
}

TEST(PackedData, IncompressibleDataFitsTheOutputArea)
{
    // Random bytes grow a little under deflate; n + n/1000 + 1024 must hold them.
    for (std::size_t n : {1u, 100u, 1000u, 100000u}) {
        const std::string data = randomBytes(n, static_cast<unsigned>(n));
        const auto packed = packData(data);
        ASSERT_TRUE(packed) << n;
        // Proves that the stream came out longer than its data, so the sample really tests the
        // spare room. For n = 100000 the area is 100000 + 100 + 1024 = 101124 bytes.
        EXPECT_GT(packed->size(), n + 8) << n;
        EXPECT_EQ(unpackData(*packed), data) << n;
    }
}

} // namespace
} // namespace dovrane::test
