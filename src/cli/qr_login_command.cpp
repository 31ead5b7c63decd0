#include "cli/qr_login_command.h"

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/qr_terminal.h"
#include "cli/terminal_text.h"
#include "commands/qr_login.h"
#include "present/run_texts.h"

#include <memory>

namespace dovrane::cli {
namespace {

constexpr char unreachableText[] = "无法连接到贴吧服务，账号未保存。\n";
constexpr char serviceErrorText[] = "贴吧服务的回复无法识别，扫码登录没有完成，账号未保存。\n";

} // namespace

int addAccountByQr(const AppContextPtr& context)
{
    const ServiceEndpoints endpoints = context->endpoints;
    auto opened = std::make_shared<QrChannelResult>();
    if (!runInterruptibly([=] { *opened = openQrChannel(endpoints); }))
        return interruptedStatus();
    if (opened->state == QrLoginState::unreachable) {
        printErr(unreachableText);
        return exitUnreachable;
    }
    const std::optional<QrMatrix> code =
        opened->state == QrLoginState::waiting ? encodeQr(opened->channel.address) : std::nullopt;
    if (!code) {
        printErr(serviceErrorText);
        return exitFailed;
    }
    printOut(qrTerminalText(*code, terminalTakesColours()));
    printOut("请用贴吧或百度App扫码\n");

    auto outcome = std::make_shared<QrLoginOutcome>();
    const QrChannel channel = opened->channel;
    if (!runInterruptibly([=] {
            *outcome = waitForQrLogin(endpoints, channel, QrPollPace{}, [] { printOut("已扫码，请在手机上确认\n"); });
        }))
        return interruptedStatus();
    switch (outcome->state) {
    case QrLoginState::confirmed:
        break;
    case QrLoginState::expired:
        printOut("二维码已过期\n");
        printErr("账号未保存。再运行一次 dovrane accounts add --qr 换一个二维码。\n");
        return exitFailed;
    case QrLoginState::refused:
        printOut("已在手机上取消登录\n");
        printErr("账号未保存。\n");
        return exitFailed;
    case QrLoginState::unreachable:
        printErr(unreachableText);
        return exitUnreachable;
    case QrLoginState::cancelled:
        return interruptedStatus();
    default:
        printErr(serviceErrorText);
        return exitFailed;
    }

    const std::string name = toTerminal(outcome->session.userName);
    auto stored = std::make_shared<QrAccountSave>();
    if (!runInterruptibly([=] { *stored = storeQrLoginAccount(*context, outcome->session); }))
        return interruptedStatus();
    switch (stored->result) {
    case QrAccountResult::saved:
        printOut("已登录并保存账号 " + name + "。\n");
        return exitOk;
    case QrAccountResult::nameNotStorable:
        printErr("服务报告的账号名无法存入账号文件（含有“|”或“-!!-”）：" + name + "，账号未保存。\n");
        return exitFailed;
    case QrAccountResult::badSession:
        printErr(serviceErrorText);
        return exitFailed;
    case QrAccountResult::expired:
        printErr("登录已确认，但贴吧服务没有认出账号 " + name + " 的会话，账号未保存。\n");
        return exitFailed;
    case QrAccountResult::unreachable:
        printErr(unreachableText);
        return exitUnreachable;
    case QrAccountResult::notSaved:
        printErr(toTerminal(accountSaveFailureText(stored->failure, AccountSaveAction::store)) + "\n");
        break;
    }
    return exitNothingToDo;
}

} // namespace dovrane::cli
