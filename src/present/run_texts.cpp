/*
 * Composes the texts about runs, accounts and logins that are shown to the user. The functions
 * only build strings from their arguments, and showing them is left to callers such as
 * WindowPresenter. formatRunSummary is the largest: it puts together the forum lists, the troubles
 * of the whole run and one line per account from the smaller helpers. The locked account texts
 * share lockedWords, which picks the wording by reason and by number of accounts.
 */
#include "present/run_texts.h"

namespace dovrane {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be visible in this file only.
const char idleStatusText[] = "Qelvora";
const char runSummaryCaption[] = "任务完成";
const char messageCaption[] = "信息：";

namespace {

// The wording for a single account. lockedWords holds the matching text for several accounts, so a
// change to one usually concerns the other.
const char lockedAccountWords[] =
    "已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆此账号（放回原来的密钥文件也可解锁）！";

// "[A],[B],": the summary's way of listing forums.
std::string bracketList(const std::vector<ForumRef>& forums)
{
    std::string text;
    for (const ForumRef& forum : forums)
        text += "[" + forum.forumName + "],";
    return text;
}

// Lists accounts in the form bracketList gives forums, including the comma after the last one. The
// pointers are only read during the call.
std::string namesOf(const std::vector<const AccountOutcome*>& accounts)
{
    std::string text;
    for (const AccountOutcome* account : accounts)
        text += "[" + account->userName + "],";
    return text;
}

} // namespace

std::string runRefusalText(RunRefusal refusal)
{
    switch (refusal) {
    case RunRefusal::noAccount:
        return "请先登录账号！";
    case RunRefusal::skipListLink:
        return "无法读取屏蔽贴吧列表 Sign_NO.dat：它是一个符号链接，Dovrane 不通过链接读写自己的文件（文件没有改动）。"
               "为免签到屏蔽的贴吧，本次没有签到。";
    case RunRefusal::skipListUnreadable:
        return "无法读取屏蔽贴吧列表 Sign_NO.dat（文件没有改动）。为免签到屏蔽的贴吧，本次没有签到。";
    case RunRefusal::runElsewhere:
        break;
    }
    // Reached for runElsewhere and for any value the switch does not list.
    return "另一个签到任务正在进行中！";
}

std::string shortfallText(AccountShortfall shortfall)
{
    switch (shortfall) {
    case AccountShortfall::expired:
        return "登录已失效，请重新登陆此账号";
    case AccountShortfall::locked:
        return "已锁定，没有签到";
    case AccountShortfall::notListed:
        return "未能获取关注的贴吧，这些贴吧没有签到";
    case AccountShortfall::unreachable:
        return "无法连接贴吧服务，没有签到";
    case AccountShortfall::none:
        break;
    }
    return {};
}

std::string tallyText(const AccountTally& tally)
{
    return "新签到 " + std::to_string(tally.signedNow) + " 个，已签过 " + std::to_string(tally.alreadySigned)
        + " 个，跳过 " + std::to_string(tally.skipped) + " 个，失败 " + std::to_string(tally.failed) + " 个";
}

std::string formatRunSummary(const RunOutcome& outcome)
{
    // These parts stay empty when they have nothing to say, but the separators between them are
    // added regardless. A run without failures or skips therefore has a stretch of blank lines
    // after "签到完毕！".
    std::string failures;
    std::string resigns;
    if (!outcome.failed.empty()) {
        failures = "\r\n本次签到失败的贴吧有：\r\n" + bracketList(outcome.failed);
        // Only a re-sign that ran has failures of its own to name.
        if (outcome.retried)
            resigns = "其中补签失败的有：\r\n" + bracketList(outcome.resignFailed);
    }
    std::string skips;
    if (!outcome.skipped.empty())
        skips = "其中已跳过：\r\n" + bracketList(outcome.skipped);
    std::string summary = "签到完毕！\r\n" + failures + "\r\n\r\n" + resigns + "\r\n\r\n" + skips;
    if (!outcome.slowedDown.empty())
        summary += "\r\n\r\n其中贴吧要求放慢签到、多次等待后仍未签上的有：\r\n" + bracketList(outcome.slowedDown);

    // shortAccounts also holds accounts that fell short for other reasons; those are told only in
    // their own lines further down.
    std::vector<const AccountOutcome*> notListed;
    for (const AccountOutcome* account : outcome.shortAccounts())
        if (account->shortfall() == AccountShortfall::notListed)
            notListed.push_back(account);
    if (!notListed.empty())
        summary += "\r\n\r\n未能获取关注的贴吧、本次没有签到这些贴吧的账号：\r\n" + namesOf(notListed);
    if (!outcome.reachedService())
        summary += "\r\n\r\n无法连接贴吧服务，本次签到没有完成。";
    if (outcome.timedOut) {
        // An empty unfinished list means that every forum had its first turn, so the text says
        // that only the re-sign was cut short. Otherwise the forums that were not signed are
        // named.
        summary += "\r\n\r\n签到超过时限（" + std::to_string(outcome.timeLimitMinutes) + " 分钟），";
        summary += outcome.unfinished.empty() ? std::string("补签没有做完。")
                                              : "已停止，以下贴吧没有签到：\r\n" + bracketList(outcome.unfinished);
    }

    // Every account's own line: its counts, or why it was not signed.
    summary += "\r\n\r\n各账号签到情况：";
    for (const AccountOutcome& account : outcome.accounts) {
        summary += "\r\n[" + account.userName + "] ";
        // Locked and unreachable accounts get the reason without counts. The other shortfalls show
        // both, so an expired account has its counts here, although runReportNotice leaves them
        // out.
        const AccountShortfall shortfall = account.shortfall();
        if (shortfall == AccountShortfall::locked || shortfall == AccountShortfall::unreachable)
            summary += shortfallText(shortfall);
        else if (shortfall != AccountShortfall::none)
            summary += tallyText(account.tally()) + "；" + shortfallText(shortfall);
        else
            summary += tallyText(account.tally());
    }
    // Mentioned only for a run limited to the remaining forums, and only if some had been signed
    // earlier; a zero is not shown.
    if (outcome.remainingOnly && outcome.signedEarlierToday > 0)
        summary += "\r\n今天已签过、本次未再签的贴吧：" + std::to_string(outcome.signedEarlierToday) + " 个";
    return summary;
}

// Gives only the second half of a message: WindowPresenter passes it to describeHistoryProblem
// together with the problem itself.
std::string historyConsequenceText(HistoryConsequence consequence)
{
    switch (consequence) {
    case HistoryConsequence::notRecorded:
        return "本次签到不记录";
    case HistoryConsequence::signAllNotRecorded:
        return "本次签到所有贴吧，且不记录";
    case HistoryConsequence::signAll:
        return "本次签到所有贴吧";
    case HistoryConsequence::laterNotRecorded:
        break;
    }
    return "此后的签到结果未记录";
}

std::string expiredSessionText(const std::string& userName)
{
    // The name is followed directly by the words, with no space or bracket between.
    return userName + "BDUSS失效！请重新登陆！";
}

namespace {

// After the name of one account, or of several.
std::string lockedWords(LockReason reason, bool several)
{
    // Only the keyDamaged text uses this; the keyring texts read the same for one account or
    // several.
    const char* whom = several ? "这些账号" : "此账号";
    switch (reason) {
    case LockReason::keyringLocked:
        // The key is most likely in the keyring: nothing is lost, and a new
        // login or a deletion would not help.
        return "已锁定！保护其密码和BDUSS的密钥在桌面密钥环中，而密钥环已锁定，暂时打不开。"
               "账号没有丢失：请先解锁密钥环（例如登录桌面），再打开 Dovrane。";
    case LockReason::keyringUnreachable:
        return "已锁定！无法连接桌面密钥环（或它已锁定），暂时打不开其中保护密码和BDUSS的密钥。"
               "账号没有丢失：请在桌面会话中运行 Dovrane，或先解锁密钥环。";
    case LockReason::keyDamaged:
        return std::string("已锁定！保护其密码和BDUSS的密钥文件不是有效的密钥（它没有被改动），请放回原来的密钥文件，"
                           "或用 dovrane key import 导入原来的密钥，即可解锁")
            + whom + "！";
    // These three share the text about a key file that is lost or replaced, so a caller that
    // leaves out the reason, whose default is none, gets it too.
    case LockReason::none:
    case LockReason::keyMissing:
    case LockReason::wrongKey:
        break;
    }
    return several ? std::string("已锁定！保护其密码和BDUSS的密钥文件丢失或已更换，请重新登陆这些账号（放回原来的密钥文件也可解锁）！")
                   : std::string(lockedAccountWords);
}

} // namespace

// One name gets the singular words. Several are joined as "A、B" with no mark after the last,
// followed by the plural words. The list should not be empty, as the text would then name nobody,
// and the one reason given is applied to all the names.
std::string lockedAccountsText(const std::vector<std::string>& userNames, LockReason reason)
{
    if (userNames.size() == 1)
        return userNames.front() + lockedWords(reason, false);
    std::string names;
    for (const std::string& name : userNames)
        names += (names.empty() ? "" : "、") + name;
    return names + lockedWords(reason, true);
}

std::string lockedAccountText(const std::string& userName, LockReason reason)
{
    return userName + lockedWords(reason, false);
}

std::string accountSaveFailureText(const AccountSaveFailure& failure, AccountSaveAction action)
{
    std::string text = action == AccountSaveAction::store ? "保存账号失败！" : "保存更改出错";
    // The key problem is added on a new line only when the key was refused; other kinds of failure
    // show the general sentence alone.
    if (failure.kind == AccountSaveFailure::Kind::keyRefused)
        text += "\r\n" + failure.keyProblem;
    return text;
}

std::string loginRefusedText(const std::string& reason)
{
    return reason.empty() ? std::string("登陆失败！未知错误！") : "登陆失败！" + reason;
}

std::string accountsPartText(const AccountSummary& summary)
{
    std::string text = "账号：[" + std::to_string(summary.accounts) + "]个";
    // The locked part appears only when it counts something: three accounts with one locked give
    // "账号：[3]个(1个已锁定)".
    if (summary.locked > 0)
        text += "(" + std::to_string(summary.locked) + "个已锁定)";
    return text;
}

std::string forumsPartText(const AccountSummary& summary)
{
    // A count that is not known yet is shown as dots, so it cannot be mistaken for zero forums.
    if (!summary.forumsKnown)
        return "贴吧数：...";
    return "贴吧数：[" + std::to_string(summary.forums) + "]个";
}

std::string pausedText(const std::string& userName, std::chrono::milliseconds wait)
{
    // Rounds up to whole seconds, so that a short wait is not shown as 0: 2001 ms gives (2001 +
    // 999) / 1000 = 3, 3000 ms stays 3, and 1 ms gives 1.
    const auto seconds = (wait.count() + 999) / 1000;
    return "[" + userName + "]签到过快，暂停" + std::to_string(seconds) + "秒";
}

} // namespace dovrane
