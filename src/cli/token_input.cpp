#include "cli/token_input.h"

#include "forum/session_check.h"

#include "cli/interrupt.h"
#include "cli/terminal_text.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace dovrane::cli {
namespace {

constexpr std::size_t maximumLineLength = 4096;

// Turns terminal echo off for its lifetime; puts it back however the read ends.
class EchoOff {
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// The first line of standard input, read a byte at a time so that nothing
// after it is consumed; nothing on a stop signal or an over-long line.
std::optional<std::string> readLine()
{
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            if (interruptSignal() != 0)
                return std::nullopt;
            continue;
        }
        if (got <= 0 || c == '\n')
            return line;
        if (line.size() >= maximumLineLength)
            return std::nullopt;
        line += c;
    }
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> readTokenFromStdin()
{
    std::optional<std::string> line;
    if (::isatty(STDIN_FILENO) == 1) {
        printErr("请粘贴该账号的 BDUSS 令牌（输入不会显示），然后按回车：");
        {
            EchoOff quiet;
            line = readLine();
        }
        printErr("\n");
    } else {
        line = readLine();
    }
    if (!line) {
        if (interruptSignal() == 0)
            printErr("令牌太长：一行最多 " + std::to_string(maximumLineLength) + " 字节，这不是 BDUSS 令牌，账号未保存。\n");
        return std::nullopt;
    }
    std::string token = trimmed(*line);
    if (token.starts_with("BDUSS="))
        token.erase(0, 6);
    return token;
}

bool isPlausibleToken(const std::string& token)
{
    return dovrane::isPlausibleToken(token);
}

} // namespace dovrane::cli
