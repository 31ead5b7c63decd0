#include "cli/sign_results.h"

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "forum/session_check.h"
#include "present/run_texts.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

const char* verdictName(TaskVerdict verdict)
{
    switch (verdict) {
    case TaskVerdict::signedNow:
        return "signed";
    case TaskVerdict::alreadySigned:
        return "already_signed";
    case TaskVerdict::skipped:
        return "skipped";
    case TaskVerdict::failed:
        break;
    }
    return "failed";
}

const char* shortfallName(AccountShortfall shortfall)
{
    switch (shortfall) {
    case AccountShortfall::expired:
        return "expired";
    case AccountShortfall::locked:
        return "locked";
    case AccountShortfall::notListed:
        return "not_listed";
    case AccountShortfall::unreachable:
        return "unreachable";
    case AccountShortfall::none:
        break;
    }
    return nullptr;
}

// Whether some account has a token to sign with: a locked one has none.
bool anyUsable(const RunOutcome& outcome)
{
    return std::any_of(outcome.accounts.begin(), outcome.accounts.end(),
                       [](const AccountOutcome& account) { return account.session != SessionStatus::locked; });
}

// A locked account in the desktop notice: why, and what helps.
std::string lockedNoticeText(LockReason reason)
{
    if (reason == LockReason::keyringLocked || reason == LockReason::keyringUnreachable)
        return "：账号已锁定（无法连接桌面密钥环，或它已锁定），账号没有丢失；请在桌面会话中运行或解锁密钥环。\n";
    return "：账号已锁定（密钥文件丢失或已更换），请重新登录。\n";
}

} // namespace

int signExitStatus(const RunOutcome& outcome)
{
    if (!anyUsable(outcome))
        return exitNothingToDo;
    if (!outcome.reachedService())
        return exitUnreachable;
    return outcome.complete() ? exitOk : exitFailed;
}

std::string formatResultJson(const RunOutcome& outcome, int status)
{
    const AccountTally tally = outcome.tally();
    std::string json = "{\"status\":" + std::to_string(status) + ",\"complete\":"
        + (outcome.complete() ? "true" : "false") + ",\"signed\":" + std::to_string(tally.signedNow)
        + ",\"already_signed\":" + std::to_string(tally.alreadySigned) + ",\"skipped\":"
        + std::to_string(tally.skipped) + ",\"failed\":" + std::to_string(tally.failed);
    if (outcome.remainingOnly)
        json += ",\"signed_earlier_today\":" + std::to_string(outcome.signedEarlierToday);
    if (outcome.interrupted)
        json += ",\"interrupted\":true";
    if (outcome.timedOut)
        json += ",\"timed_out\":true,\"time_limit_minutes\":" + std::to_string(outcome.timeLimitMinutes);
    json += ",\"accounts\":[";
    for (std::size_t a = 0; a < outcome.accounts.size(); ++a) {
        const AccountOutcome& account = outcome.accounts[a];
        json += std::string(a ? "," : "") + "{\"user\":" + jsonString(toTerminal(account.userName))
            + ",\"session\":" + jsonString(sessionStatusName(account.session))
            + (account.listed ? "" : ",\"listed\":false");
        if (const char* shortfall = shortfallName(account.shortfall()))
            json += ",\"not_signed\":" + jsonString(shortfall);
        json += ",\"forums\":[";
        for (std::size_t f = 0; f < account.forums.size(); ++f) {
            const ForumOutcome& forum = account.forums[f];
            json += std::string(f ? "," : "") + "{\"forum\":" + jsonString(toTerminal(forum.forumName))
                + ",\"result\":" + jsonString(verdictName(forum.verdict)) + ",\"code\":"
                + (forum.verdict == TaskVerdict::skipped ? std::string("null") : jsonString(forum.code));
            if (forum.resigned)
                json += ",\"resigned\":true,\"first_code\":" + jsonString(forum.firstCode);
            if (forum.unfinished)
                json += ",\"unfinished\":true";
            json += "}";
        }
        json += "]}";
    }
    return json + "]}\n";
}

std::string formatRefusedJson(int status, const std::string& reason)
{
    return "{\"status\":" + std::to_string(status) + ",\"refused\":" + jsonString(reason)
        + ",\"signed\":0,\"already_signed\":0,\"skipped\":0,\"failed\":0,\"accounts\":[]}\n";
}

std::string formatInterruptedJson(int status)
{
    return "{\"status\":" + std::to_string(status)
        + ",\"complete\":false,\"interrupted\":true,\"signed\":0,\"already_signed\":0,\"skipped\":0,"
          "\"failed\":0,\"accounts\":[]}\n";
}

std::string formatTally(const AccountTally& tally)
{
    return toTerminal(tallyText(tally)) + "\n";
}

std::string formatShortfalls(const RunOutcome& outcome)
{
    std::string text;
    if (outcome.remainingOnly && outcome.signedEarlierToday > 0 && outcome.tally().signedNow == 0
        && outcome.tally().failed == 0 && outcome.shortAccounts().empty())
        text += "今天的 " + std::to_string(outcome.signedEarlierToday) + " 个贴吧都已签到过，本次没有要签的。\n";
    if (!outcome.reachedService())
        text += "无法连接贴吧服务，本次签到没有完成。\n";
    for (const AccountOutcome* account : outcome.shortAccounts())
        text += toTerminal("[" + account->userName + "] " + shortfallText(account->shortfall())) + "\n";
    return text;
}

std::optional<ProblemNotice> problemNotice(const RunOutcome& outcome)
{
    if (anyUsable(outcome) && !outcome.reachedService())
        return ProblemNotice{"Dovrane 签到未能进行", "无法连接到贴吧服务，今天的签到没有完成。"};
    std::string body;
    for (const AccountOutcome& account : outcome.accounts) {
        const std::string name = toTerminal(account.userName);
        const AccountShortfall shortfall = account.shortfall();
        if (shortfall == AccountShortfall::expired)
            body += name + "：登录已失效，请重新登录。\n";
        if (shortfall == AccountShortfall::locked)
            body += name + lockedNoticeText(account.lockReason);
        if (const int failed = account.tally().failed; failed > 0)
            body += name + "：" + std::to_string(failed) + " 个贴吧签到失败。\n";
        if (shortfall == AccountShortfall::notListed)
            body += name + "：未能获取关注的贴吧，这些贴吧没有签到。\n";
        if (shortfall == AccountShortfall::unreachable)
            body += name + "：无法连接贴吧服务，没有签到。\n";
    }
    if (body.empty())
        return std::nullopt;
    body.pop_back();
    return ProblemNotice{"Dovrane 签到出现问题", body};
}

} // namespace dovrane::cli
