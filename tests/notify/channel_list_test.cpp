// The channel list is sealed under the accounts' key, owner-only, and never
// read from clear text.

#include "notify/channel_list.h"
#include "support/temp_dir.h"
#include "text/base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace dovrane {
namespace {

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ChannelListTest : public ::testing::Test {
protected:
    ChannelFile file() const { return {dir.path(), dir.path() / "secret.key", nullptr}; }
    test::TempDir dir;
    const std::vector<StoredChannel> channels = {
        {"tgram://123456789:AAbbCCdd-eeFF-secret/-100200300", NotifyWhen::failures},
        {"mailtos://bob:MailPassw0rd@smtp.example.com", NotifyWhen::always},
        {"schan://SCT12345ABCDEsecret", NotifyWhen::daily},
    };
};

TEST_F(ChannelListTest, SavedSealedOwnerOnlyAndReadBack)
{
    ASSERT_EQ(saveChannels(file(), channels, LockedRecords::none), ChannelFileStatus::ok);
    const auto path = dir.path() / channelFileName;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const std::string bytes = fileBytes(path);
    const std::string payload = bytes.substr(bytes.find(':') + 1);
    const std::string decoded = base64Decode(payload.substr(0, payload.find('\n'))).value_or("");
    EXPECT_FALSE(decoded.empty());
    for (const char* secret : {"AAbbCCdd-eeFF-secret", "MailPassw0rd", "SCT12345ABCDEsecret", "tgram", "mailtos",
                               "schan", "smtp.example.com", "daily"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        EXPECT_EQ(decoded.find(secret), std::string::npos) << secret;
    }

    const ChannelList list = readChannels(file());
    ASSERT_EQ(list.status, ChannelFileStatus::ok);
    ASSERT_EQ(list.channels.size(), channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(list.channels[i].url, channels[i].url);
        EXPECT_EQ(list.channels[i].when, channels[i].when);
    }
}

TEST_F(ChannelListTest, AnotherKeyFindsTheListLockedNotEmpty)
{
    ASSERT_EQ(saveChannels(file(), channels, LockedRecords::none), ChannelFileStatus::ok);
    std::filesystem::remove(dir.path() / "secret.key");
    ChannelFile other = file();
    other.secretKeyFile = dir.path() / "other.key";
    SecretFieldCodec maker(other.secretKeyFile);
    ASSERT_TRUE(maker.protect("make a key"));
    EXPECT_EQ(readChannels(other).status, ChannelFileStatus::locked);
    // With no key at all, the same.
    other.secretKeyFile = dir.path() / "missing.key";
    EXPECT_EQ(readChannels(other).status, ChannelFileStatus::locked);
}

TEST_F(ChannelListTest, ClearTextIsNeverTakenForAList)
{
    dir.write(channelFileName, "failures\tjson://example.com/hook\n");
    const ChannelList list = readChannels(file());
    EXPECT_EQ(list.status, ChannelFileStatus::damaged);
    EXPECT_TRUE(list.channels.empty());
}

TEST_F(ChannelListTest, NoFileIsAnEmptyListAndAnEmptyListLeavesNoFile)
{
    EXPECT_EQ(readChannels(file()).status, ChannelFileStatus::ok);
    ASSERT_EQ(saveChannels(file(), channels, LockedRecords::none), ChannelFileStatus::ok);
    ASSERT_EQ(saveChannels(file(), {}, LockedRecords::none), ChannelFileStatus::ok);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / channelFileName));
    EXPECT_TRUE(readChannels(file()).channels.empty());
}

} // namespace
} // namespace dovrane
