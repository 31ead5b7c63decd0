/*
 * Builds the title and body of each Notice from the facts of a run, a dead or revived session, or
 * a daily digest. noticeTexts hands out four of the builders as function pointers; testNotice is
 * not among them. Each builder works from its argument alone and keeps nothing between calls.
 * Names are joined to the literals without conversion, so both must be in the same encoding.
 */
#include "notify_texts/notice_texts.h"

#include "text/clock.h"

namespace dovrane {
namespace {

// More failed forums than this are summed up instead of named.
constexpr std::size_t namedForumsMax = 10;

// An empty code stands for no reply, so it is handled before any comparison. One code has words of
// its own; others are shown as they came, so code "7" gives "错误码 7".
std::string reasonOf(const FailedForum& forum)
{
    if (forum.code.empty())
        return "没有回复";
    if (forum.code == "340011")
        return "签到太快，被要求放慢";
    return "错误码 " + forum.code;
}

// Returns bare words, without indent or newline, because runReportNotice places them either right
// after the account's name or on an indented line of their own.
std::string shortfallLine(const NotifyAccountReport& account)
{
    switch (account.shortfall) {
    case NotifyShortfall::expired:
        return "登录已失效，没有签到";
    case NotifyShortfall::locked:
        return "保存的密码和令牌无法解开，没有签到";
    case NotifyShortfall::notListed:
        return "未能获取关注的贴吧，只签了本地列表中的贴吧";
    case NotifyShortfall::noNetwork:
        return "无法连接到贴吧服务";
    case NotifyShortfall::none:
        break;
    }
    return {};
}

} // namespace

Notice runReportNotice(const NotifyRunReport& report)
{
    // Asked once, so that the title and the closing advice rest on the same answer.
    const bool incomplete = runIncomplete(report);
    Notice notice;
    notice.title = incomplete ? "Dovrane：签到未完成" : "Dovrane：签到完成";
    int failedTotal = 0;
    for (const NotifyAccountReport& account : report.accounts) {
        notice.body += "账号 " + account.userName + "：";
        // These accounts get the reason alone: the continue leaves out their counts and failed
        // forums, and keeps them out of failedTotal.
        if (account.shortfall == NotifyShortfall::expired || account.shortfall == NotifyShortfall::locked) {
            notice.body += shortfallLine(account) + "\n";
            continue;
        }
        notice.body += "签到 " + std::to_string(account.signedNow) + " 个，已签 "
            + std::to_string(account.alreadySigned) + " 个，失败 " + std::to_string(account.failed) + " 个，跳过 "
            + std::to_string(account.skipped) + " 个\n";
        if (account.shortfall != NotifyShortfall::none)
            notice.body += "  " + shortfallLine(account) + "\n";
        failedTotal += account.failed;
        if (!account.failedForums.empty()) {
            notice.body += "  失败：";
            for (std::size_t i = 0; i < account.failedForums.size() && i < namedForumsMax; ++i) {
                const FailedForum& forum = account.failedForums[i];
                notice.body += (i ? "、" : "") + forum.forumName + "吧（" + reasonOf(forum) + "）";
            }
            // The number counts all failed forums, not just the unnamed ones: 12 failures name the
            // first ten and end in " 等 12 个", while exactly ten get no ending.
            if (account.failedForums.size() > namedForumsMax)
                notice.body += " 等 " + std::to_string(account.failedForums.size()) + " 个";
            notice.body += "\n";
        }
    }
    if (report.noNetwork)
        notice.body += "无法连接到贴吧服务，这次签到没有完成。\n";
    if (incomplete) {
        // Signing only what remains is suggested when some forum failed while the service could be
        // reached. An incomplete run with no counted failure, such as one whose only trouble is
        // notListed, gets the advice to check the network and run in full.
        notice.body += report.noNetwork || failedTotal == 0
            ? "可以做的：检查网络后再运行 dovrane sign，或在窗口中点一键签到。"
            : "可以做的：再运行一次 dovrane sign --remaining，或在窗口中点一键签到；失败的贴吧常在稍后签上。";
    } else if (!notice.body.empty()) {
        // With no advice to follow, the newline that ended the last line is dropped. The emptiness
        // test above covers a report without accounts, since pop_back on an empty string is
        // undefined.
        notice.body.pop_back();
    }
    return notice;
}

Notice deadSessionNotice(const DeadSessionNews& news)
{
    Notice notice;
    if (news.cause == DeadSessionCause::expired) {
        notice.title = "Dovrane：账号登录已失效";
        notice.body = "账号 " + news.userName + " 的登录已失效，以后的签到不会为它进行。\n"
            + "请在 Dovrane 窗口中重新登录这个账号，或运行：dovrane accounts add " + news.userName;
    } else {
        notice.title = "Dovrane：账号已锁定";
        notice.body = "账号 " + news.userName + " 保存的密码和令牌无法解开（密钥丢失或已更换），以后的签到不会为它进行。\n"
            + "请放回原来的密钥（dovrane key import），或在窗口中重新登录，或运行：dovrane accounts add "
            + news.userName;
    }
    if (news.again)
        notice.body += "\n（一周前已提醒过，至今仍未恢复。）";
    return notice;
}

Notice aliveAgainNotice(const std::string& userName)
{
    return {"Dovrane：账号已恢复", "账号 " + userName + " 的登录已恢复，签到照常进行。"};
}

Notice digestNotice(const DigestInput& digest)
{
    Notice notice;
    notice.title = "Dovrane：每日签到汇总 " + formatServiceDay(digest.day);
    // The newline goes before each account but the first, so nothing has to be trimmed afterwards.
    for (const DigestAccount& account : digest.accounts) {
        if (!notice.body.empty())
            notice.body += "\n";
        notice.body += "账号 " + account.userName + "：签到 " + std::to_string(account.signedIn) + " 个，失败 "
            + std::to_string(account.failed) + " 个，跳过 " + std::to_string(account.skipped) + " 个，连续 "
            + std::to_string(account.daysInARow) + " 天全部签到成功";
    }
    return notice;
}

Notice testNotice()
{
    return {"Dovrane：测试通知", "这是 Dovrane 发出的测试通知。收到它，说明这个通知通道设置正确。"};
}

NoticeTexts noticeTexts()
{
    // The pointers are matched by position, so their order must follow that of NoticeTexts.
    return {&runReportNotice, &deadSessionNotice, &aliveAgainNotice, &digestNotice};
}

} // namespace dovrane
