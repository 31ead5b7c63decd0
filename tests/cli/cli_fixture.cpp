#include "cli_fixture.h"

#include "text/encoding.h"
#include "program/run_lock.h"
#include "store/do_not_sign_list.h"
#include "store/settings_file.h"
#include "store/sign_history.h"

#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dovrane::test {

void CliTest::startService(const std::string& scenarioUtf8)
{
    service = std::make_unique<FakeForumService>(utf8ToGbk(scenarioUtf8));
    ASSERT_TRUE(service->started());
    std::filesystem::create_directories(dataDir());
}

std::map<std::string, std::string> CliTest::env() const
{
    std::map<std::string, std::string> variables = {
        {"HOME", dir.path().string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_DATA_HOME", (dir / "xdg").string()},
        {"DOVRANE_TEST_ENDPOINTS",
         endpointsOverride.empty() && service ? service->host() : endpointsOverride},
    };
    if (!testNow.empty())
        variables["DOVRANE_TEST_NOW"] = testNow;
    for (const auto& [name, value] : extraEnv)
        variables[name] = value;
    return variables;
}

DovraneProcess::Result CliTest::run(std::vector<std::string> args, const std::string& stdinText) const
{
    args.push_back("--data-dir");
    args.push_back(dataDir());
    return runDovrane(args, env(), stdinText, std::chrono::seconds(60), obeyFileModes);
}

std::unique_ptr<DovraneProcess> CliTest::start(std::vector<std::string> args) const
{
    args.push_back("--data-dir");
    args.push_back(dataDir());
    return std::make_unique<DovraneProcess>(args, env(), std::string(), obeyFileModes);
}

void CliTest::storeAccounts(const std::vector<std::pair<std::string, std::string>>& accounts) const
{
    std::string text;
    for (const auto& [user, token] : accounts)
        text += utf8ToGbk(user) + "||BDUSS=" + token + "-!!-";
    std::filesystem::create_directories(dataDir());
    dir.write("data/Sign_User.dat", text);
}

void CliTest::appendLockedAccount(const std::string& userUtf8) const
{
    const std::string sealed = "dpapi:" + std::string(44, 'A');
    dir.write("data/Sign_User.dat",
              readFileBytes((dir / "data" / "Sign_User.dat").string()) + utf8ToGbk(userUtf8) + "|" + sealed
                  + "|" + sealed + "-!!-");
}

void CliTest::writeSettings(bool retryFailed, int threadCount) const
{
    ASSERT_TRUE(saveSettings(dataDir(), false, retryFailed, false, threadCount, "Sign_Tieba.txt"));
}

void CliTest::writeSkipList(const std::vector<std::string>& names) const
{
    std::vector<std::string> gbk;
    for (const std::string& name : names)
        gbk.push_back(utf8ToGbk(name));
    ASSERT_TRUE(writeDoNotSignList(dataDir(), gbk));
}

void CliTest::writeLocalList(const std::string& text) const
{
    dir.write("data/Sign_Tieba.txt", utf8ToGbk(text));
}

std::map<std::string, std::string> CliTest::dataFiles() const
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
        const std::string name = entry.path().filename().string();
        if (name != runLockFileName && !name.starts_with(historyFileName))
            files[name] = readFileBytes(entry.path().string());
    }
    return files;
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace dovrane::test
