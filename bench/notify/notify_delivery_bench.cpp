// The time from a run's end to its notice in the receiver: notifyAfterRun
// (the sealed channel list opened, the history asked, the notice made and
// sent) until the local receiver has logged it. Median, fastest and slowest
// of 20 runs per channel kind; goals: under 1 s for HTTP channels on
// loopback, under 2 s for SMTP (STARTTLS and a login).
//
//   notify_delivery_bench

#include "notify/receivers.h"
#include "notify/run_notices.h"
#include "notify_texts/notice_texts.h"
#include "support/temp_dir.h"
#include "text/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 20;

double measure(const dovrane::test::Receivers& receivers, const std::string& url)
{
    dovrane::test::TempDir dir;
    dovrane::NotifySetup setup;
    setup.file = {dir.path(), dir.path() / "secret.key", nullptr};
    setup.dataDir = dir.path();
    setup.options.endpoints = dovrane::notifyEndpointsAt(receivers.httpBase());
    setup.options.caFile = receivers.caFile();
    if (dovrane::saveChannels(setup.file, {{url, dovrane::NotifyWhen::always}}, dovrane::LockedRecords::none)
        != dovrane::ChannelFileStatus::ok)
        return -1;
    dovrane::NotifyRunReport report;
    report.accounts.push_back({"账号甲", 120, 3, 2, 1, {{"某吧", "340011"}, {"另一吧", ""}}, {}});
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        receivers.clear();
        setup.nowMillis = dovrane::toUnixMillis(std::chrono::system_clock::now());
        const auto runEnded = Clock::now();
        const dovrane::NotifyOutcome outcome = dovrane::notifyAfterRun(report, setup, dovrane::noticeTexts());
        if (outcome.channels.empty() || !outcome.channels[0].result.ok())
            return -1;
        while (receivers.received().empty()) {
            if (Clock::now() - runEnded > std::chrono::seconds(15))
                return -1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - runEnded).count());
    }
    std::sort(times.begin(), times.end());
    const double median = (times[rounds / 2 - 1] + times[rounds / 2]) / 2;
    std::printf("  median %7.1f ms   fastest %7.1f ms   slowest %7.1f ms\n", median, times.front(), times.back());
    return median;
}

} // namespace

int main()
{
    dovrane::test::Receivers receivers;
    if (!receivers.started()) {
        std::fprintf(stderr, "the receivers did not start\n");
        return 1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(receivers.httpPort());
    std::string password;
    for (const char c : receivers.smtpPassword())
        password += c == '@' ? std::string("%40") : c == ':' ? std::string("%3A") : std::string(1, c);
    const std::pair<const char*, std::string> channels[] = {
        {"json (HTTP)", "json://" + host + "/hook"},
        {"ntfy (HTTP)", "ntfy://" + host + "/alerts"},
        {"gotify (HTTP)", "gotify://" + host + "/AppToken"},
        {"tgram (HTTP)", "tgram://123:abc/42"},
        {"mailtos (SMTP, STARTTLS, AUTH LOGIN)",
         "mailtos://robot%40example.test:" + password + "@127.0.0.1:" + std::to_string(receivers.smtpLoginPort())},
    };
    std::printf("From a run's end to the notice in the receiver, %d runs each:\n", rounds);
    int status = 0;
    for (const auto& [name, url] : channels) {
        std::printf("%s\n", name);
        const double median = measure(receivers, url);
        const bool smtp = url.starts_with("mailto");
        const double goal = smtp ? 2000 : 1000;
        if (median < 0) {
            std::printf("  FAILED: the notice did not arrive\n");
            status = 1;
        } else {
            std::printf("  goal under %.0f ms: %s\n", goal, median < goal ? "met" : "MISSED");
        }
    }
    return status;
}
