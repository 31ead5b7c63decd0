#include "notify/run_notices.h"

#include "notify/channel_url.h"

#include <algorithm>
#include <limits>

namespace dovrane {
namespace {

DigestInput digestOf(SignHistory& history, std::int64_t day, HistoryProblem& problem)
{
    DigestInput digest;
    digest.day = day;
    std::vector<DayTally> tallies;
    problem = history.dayTallies(day - historyDailyDays, day, std::nullopt, tallies);
    if (problem)
        return digest;
    for (const DayTally& tally : tallies) {
        if (tally.day != day)
            continue;
        DigestAccount account{tally.userName, tally.signedIn, tally.failed, tally.skipped, 0};
        // Back from the day, while each day signed something and nothing failed.
        std::int64_t expected = day;
        for (auto it = tallies.rbegin(); it != tallies.rend(); ++it) {
            if (it->userName != tally.userName || it->day > expected)
                continue;
            if (it->day < expected || it->signedIn == 0 || it->failed > 0)
                break;
            ++account.daysInARow;
            --expected;
        }
        digest.accounts.push_back(std::move(account));
    }
    return digest;
}

} // namespace

bool NotifyOutcome::anyFailed() const
{
    return std::any_of(channels.begin(), channels.end(), [](const ChannelOutcome& c) { return !c.result.ok(); });
}

NotifyOutcome notifyAfterRun(const NotifyRunReport& report, const NotifySetup& setup, const NoticeTexts& texts)
{
    NotifyOutcome outcome;
    const ChannelList list = readChannels(setup.file);
    outcome.listStatus = list.status;
    if (list.status != ChannelFileStatus::ok || list.channels.empty())
        return outcome;

    SignHistory::Opened opened = SignHistory::open(setup.dataDir, SignHistory::Access::record);
    std::map<std::string, ToldDeadSession> told;
    std::int64_t digestSent = 0;
    if (opened.history) {
        outcome.historyProblem = opened.history->toldDeadSessions(told);
        if (!outcome.historyProblem)
            outcome.historyProblem = opened.history->digestSentFor(digestSent);
    } else {
        outcome.historyProblem = opened.problem;
    }
    if (outcome.historyProblem) {
        // Without the history nobody can say what was told: tell nothing
        // twice, and no digest either; the run's own report still goes.
        told.clear();
        digestSent = std::numeric_limits<std::int64_t>::max();
    }
    NoticePlan plan = planNotices(report, told, digestSent, setup.nowMillis);
    if (outcome.historyProblem)
        plan.deadSessions.clear(), plan.aliveAgain.clear();

    const bool anyDaily = std::any_of(list.channels.begin(), list.channels.end(),
                                      [](const StoredChannel& c) { return c.when == NotifyWhen::daily; });
    std::optional<Notice> digestNotice;
    if (plan.digestDay && anyDaily && opened.history) {
        HistoryProblem problem;
        const DigestInput digest = digestOf(*opened.history, *plan.digestDay, problem);
        if (!problem && !digest.accounts.empty())
            digestNotice = texts.digest(digest);
    }

    std::vector<Notice> common;
    for (const DeadSessionNews& news : plan.deadSessions)
        common.push_back(texts.deadSession(news));
    for (const std::string& userName : plan.aliveAgain)
        common.push_back(texts.aliveAgain(userName));
    const bool incomplete = runIncomplete(report);
    std::optional<Notice> reportNotice;

    std::vector<std::string> urls;
    std::vector<std::vector<Notice>> notices;
    for (const StoredChannel& channel : list.channels) {
        std::vector<Notice> batch = common;
        if (channel.when == NotifyWhen::always || (channel.when == NotifyWhen::failures && incomplete)) {
            if (!reportNotice)
                reportNotice = texts.runReport(report);
            batch.push_back(*reportNotice);
        }
        if (channel.when == NotifyWhen::daily && digestNotice)
            batch.push_back(*digestNotice);
        if (batch.empty())
            continue;
        urls.push_back(channel.url);
        notices.push_back(std::move(batch));
    }
    if (urls.empty())
        return outcome;

    const std::vector<ChannelResult> results = sendToChannels(urls, notices, setup.options);
    bool anyTook = false;
    bool dailyTook = false;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        outcome.channels.push_back({maskedChannelUrl(urls[i]), static_cast<int>(notices[i].size()), results[i]});
        anyTook = anyTook || results[i].ok();
    }
    for (std::size_t i = 0, sent = 0; i < list.channels.size(); ++i) {
        // The channels in urls are list.channels in order, less those left out.
        if (sent < urls.size() && list.channels[i].url == urls[sent]) {
            dailyTook = dailyTook || (list.channels[i].when == NotifyWhen::daily && results[sent].ok());
            ++sent;
        }
    }
    if (opened.history && anyTook) {
        for (const DeadSessionNews& news : plan.deadSessions) {
            if (!outcome.historyProblem)
                outcome.historyProblem = opened.history->setDeadSessionTold(news.userName, news.cause, setup.nowMillis);
        }
        for (const std::string& userName : plan.aliveAgain) {
            if (!outcome.historyProblem)
                outcome.historyProblem = opened.history->forgetDeadSession(userName);
        }
        outcome.deadSessionsTold = plan.deadSessions;
        outcome.aliveAgainTold = plan.aliveAgain;
    }
    if (opened.history && dailyTook && digestNotice && !outcome.historyProblem)
        outcome.historyProblem = opened.history->setDigestSentFor(*plan.digestDay);
    return outcome;
}

NotifyOutcome notifyChannels(const Notice& notice, const NotifySetup& setup, const std::vector<std::size_t>& which)
{
    NotifyOutcome outcome;
    const ChannelList list = readChannels(setup.file);
    outcome.listStatus = list.status;
    if (list.status != ChannelFileStatus::ok)
        return outcome;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < list.channels.size(); ++i) {
        if (which.empty() || std::find(which.begin(), which.end(), i + 1) != which.end())
            urls.push_back(list.channels[i].url);
    }
    const std::vector<ChannelResult> results
        = sendToChannels(urls, std::vector<std::vector<Notice>>(urls.size(), {notice}), setup.options);
    for (std::size_t i = 0; i < urls.size(); ++i)
        outcome.channels.push_back({maskedChannelUrl(urls[i]), 1, results[i]});
    return outcome;
}

} // namespace dovrane
