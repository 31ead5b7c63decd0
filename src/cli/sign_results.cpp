#include "cli/sign_results.h"

#include "forum/sign_request.h"

#include "cli/commands.h"
#include "cli/terminal_text.h"

#include <algorithm>

namespace dovrane::cli {
namespace {

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::signedNow:
        return "signed";
    case Verdict::alreadySigned:
        return "already_signed";
    case Verdict::skipped:
        return "skipped";
    case Verdict::failed:
        break;
    }
    return "failed";
}

bool reachedService(const std::vector<AccountResult>& results)
{
    for (const AccountResult& account : results) {
        if (account.session == SessionStatus::valid || account.session == SessionStatus::expired)
            return true;
        for (const ForumResult& forum : account.forums)
            if (!forum.skipped && (!forum.code.empty() || !forum.firstCode.empty()))
                return true;
    }
    return false;
}

// Whether some account has a token to sign with: a locked one has none.
bool anyUsable(const std::vector<AccountResult>& results)
{
    return std::any_of(results.begin(), results.end(),
                       [](const AccountResult& account) { return account.session != SessionStatus::locked; });
}

int failedCount(const AccountResult& account)
{
    return static_cast<int>(
        std::count_if(account.forums.begin(), account.forums.end(),
                      [](const ForumResult& forum) { return forum.verdict() == Verdict::failed; }));
}

// A locked account in the desktop notice: why, and what helps.
std::string lockedNoticeText(LockReason reason)
{
    if (reason == LockReason::keyringLocked || reason == LockReason::keyringUnreachable)
        return "：账号已锁定（无法连接桌面密钥环，或它已锁定），账号没有丢失；请在桌面会话中运行或解锁密钥环。\n";
    return "：账号已锁定（密钥文件丢失或已更换），请重新登录。\n";
}

} // namespace

Verdict ForumResult::verdict() const
{
    if (skipped)
        return Verdict::skipped;
    if (!countsAsSigned(code))
        return Verdict::failed;
    return code == "0" ? Verdict::signedNow : Verdict::alreadySigned;
}

void SignResultCollector::record(const SignOutcome& outcome)
{
    std::lock_guard guard(mutex_);
    (outcome.resign ? resigns_ : firsts_)[outcome.position] = outcome;
}

std::vector<AccountResult> SignResultCollector::results(const std::vector<AccountEntry>& accounts,
                                                        const std::vector<SessionStatus>& sessions,
                                                        const std::vector<std::string>& unlistedAccounts) const
{
    std::lock_guard guard(mutex_);
    std::vector<AccountResult> results;
    const auto entryFor = [&](const std::string& userName) -> AccountResult& {
        for (AccountResult& result : results)
            if (result.userName == userName)
                return result;
        results.push_back({userName, SessionStatus::unreachable, {}});
        return results.back();
    };
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        entryFor(accounts[i].userName).session =
            i < sessions.size() ? sessions[i] : SessionStatus::unreachable;
        entryFor(accounts[i].userName).lockReason = accounts[i].lockReason;
    }
    for (const auto& [position, first] : firsts_) {
        ForumResult forum{first.forumName, first.code, {}, first.skipped, false};
        if (const auto resign = resigns_.find(position); resign != resigns_.end()) {
            forum.firstCode = forum.code;
            forum.code = resign->second.code;
            forum.resigned = true;
        }
        entryFor(first.userName).forums.push_back(std::move(forum));
    }
    for (const std::string& userName : unlistedAccounts)
        entryFor(userName).listed = false;
    return results;
}

Tally tallyOf(const std::vector<AccountResult>& results)
{
    Tally tally;
    for (const AccountResult& account : results) {
        for (const ForumResult& forum : account.forums) {
            switch (forum.verdict()) {
            case Verdict::signedNow:
                ++tally.signedNow;
                break;
            case Verdict::alreadySigned:
                ++tally.alreadySigned;
                break;
            case Verdict::skipped:
                ++tally.skipped;
                break;
            case Verdict::failed:
                ++tally.failed;
                break;
            }
        }
    }
    return tally;
}

int signExitStatus(const std::vector<AccountResult>& results)
{
    if (!anyUsable(results))
        return exitNothingToDo;
    if (!reachedService(results))
        return exitUnreachable;
    // Both need the user to log the account in again.
    const bool loginLost = std::any_of(results.begin(), results.end(), [](const AccountResult& account) {
        return account.session == SessionStatus::expired || account.session == SessionStatus::locked;
    });
    const bool unlisted =
        std::any_of(results.begin(), results.end(), [](const AccountResult& account) { return !account.listed; });
    return loginLost || unlisted || tallyOf(results).failed > 0 ? exitFailed : exitOk;
}

std::string formatResultJson(const std::vector<AccountResult>& results, int status)
{
    const Tally tally = tallyOf(results);
    std::string json = "{\"status\":" + std::to_string(status) + ",\"signed\":"
        + std::to_string(tally.signedNow) + ",\"already_signed\":" + std::to_string(tally.alreadySigned)
        + ",\"skipped\":" + std::to_string(tally.skipped) + ",\"failed\":" + std::to_string(tally.failed)
        + ",\"accounts\":[";
    for (std::size_t a = 0; a < results.size(); ++a) {
        const AccountResult& account = results[a];
        json += std::string(a ? "," : "") + "{\"user\":" + jsonString(toTerminal(account.userName))
            + ",\"session\":" + jsonString(sessionStatusName(account.session))
            + (account.listed ? "" : ",\"listed\":false") + ",\"forums\":[";
        for (std::size_t f = 0; f < account.forums.size(); ++f) {
            const ForumResult& forum = account.forums[f];
            json += std::string(f ? "," : "") + "{\"forum\":" + jsonString(toTerminal(forum.forumName))
                + ",\"result\":" + jsonString(verdictName(forum.verdict()))
                + ",\"code\":" + (forum.skipped ? std::string("null") : jsonString(forum.code));
            if (forum.resigned)
                json += ",\"resigned\":true,\"first_code\":" + jsonString(forum.firstCode);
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

std::string formatTally(const Tally& tally)
{
    return "新签到 " + std::to_string(tally.signedNow) + " 个，已签过 " + std::to_string(tally.alreadySigned)
        + " 个，跳过 " + std::to_string(tally.skipped) + " 个，失败 " + std::to_string(tally.failed)
        + " 个\n";
}

std::optional<ProblemNotice> problemNotice(const std::vector<AccountResult>& results)
{
    if (anyUsable(results) && !reachedService(results))
        return ProblemNotice{"Dovrane 签到未能进行", "无法连接到贴吧服务，今天的签到没有完成。"};
    std::string body;
    for (const AccountResult& account : results) {
        const std::string name = toTerminal(account.userName);
        if (account.session == SessionStatus::expired)
            body += name + "：登录已失效，请重新登录。\n";
        if (account.session == SessionStatus::locked)
            body += name + lockedNoticeText(account.lockReason);
        if (const int failed = failedCount(account); failed > 0)
            body += name + "：" + std::to_string(failed) + " 个贴吧签到失败。\n";
        if (!account.listed && account.session != SessionStatus::locked)
            body += name + "：未能获取关注的贴吧，这些贴吧没有签到。\n";
    }
    if (body.empty())
        return std::nullopt;
    body.pop_back();
    return ProblemNotice{"Dovrane 签到出现问题", body};
}

} // namespace dovrane::cli
