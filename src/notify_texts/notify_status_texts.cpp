/*
 * Puts the results and settings of the notification channels into short phrases for display. Most
 * functions map one enum value to one phrase; notifyProblemText combines them into a single
 * message about a whole round of sending. Where there is nothing to report, the error and file
 * status functions return an empty string, which callers can test instead of the enum.
 */
#include "notify_texts/notify_status_texts.h"

namespace dovrane {
namespace {

// Adds the detail in full-width brackets and leaves the text bare when there is none, so no empty
// brackets appear.
std::string withDetail(std::string text, const ChannelResult& result)
{
    if (!result.detail.empty())
        text += "（" + result.detail + "）";
    return text;
}

} // namespace

std::string channelResultText(const ChannelResult& result)
{
    // Only some failures carry the detail; a bad address and a timeout are told in fixed words.
    // The general failure leaves the switch and shares the last return with any value not listed.
    switch (result.failure) {
    case SendFailure::none:
        return "已送达";
    case SendFailure::badUrl:
        return "通道地址无法解析";
    case SendFailure::timedOut:
        return "超时：限定时间内没有送达";
    case SendFailure::unreachable:
        return withDetail("无法连接", result);
    case SendFailure::tls:
        return withDetail("TLS 连接或证书验证失败", result);
    case SendFailure::loginDenied:
        return withDetail("服务器拒绝了用户名或密码", result);
    case SendFailure::rejected:
        return withDetail("服务器拒收", result);
    case SendFailure::failed:
        break;
    }
    return withDetail("发送失败", result);
}

std::string channelUrlErrorText(ChannelUrlError error)
{
    switch (error) {
    case ChannelUrlError::noScheme:
        return "不是通道地址（应为 协议://...，例如 ntfy://主题）";
    case ChannelUrlError::unknownScheme:
        // The schemes are spelled out by hand, so this list has to be changed together with the
        // set that is accepted.
        return "不支持的协议（可用：mailto、mailtos、ntfy、ntfys、gotify、gotifys、tgram、bark、barks、pushplus、"
               "schan、json、jsons）";
    case ChannelUrlError::badPort:
        return "端口不对";
    case ChannelUrlError::missingPart:
        return "地址缺少这个协议需要的部分（主机、令牌、主题或聊天）";
    case ChannelUrlError::badCharacter:
        return "地址含有空白或非 ASCII 字符（请用 %XX 编码）";
    case ChannelUrlError::none:
        break;
    }
    return {};
}

std::string channelFileStatusText(ChannelFileStatus status)
{
    switch (status) {
    case ChannelFileStatus::locked:
        return "通知通道文件 Sign_Notify.dat 无法解开（密钥丢失或已更换）";
    case ChannelFileStatus::damaged:
        return "通知通道文件 Sign_Notify.dat 已损坏";
    case ChannelFileStatus::unreadable:
        return "通知通道文件 Sign_Notify.dat 无法读取";
    case ChannelFileStatus::notSaved:
        return "通知通道没有保存";
    case ChannelFileStatus::ok:
        break;
    }
    return {};
}

std::string notifyWhenText(NotifyWhen when)
{
    switch (when) {
    case NotifyWhen::always:
        return "每次签到后";
    case NotifyWhen::daily:
        return "每日汇总";
    case NotifyWhen::failures:
        break;
    }
    // Serves failures, and any value outside the enum as well, so a choice is never shown blank.
    return "签到未完成时";
}

std::string notifyProblemText(const NotifyOutcome& outcome)
{
    // A problem with the channel list is reported alone, before any channel's result is looked at.
    if (const std::string problem = channelFileStatusText(outcome.listStatus); !problem.empty())
        return "通知没有发送：" + problem;
    int failed = 0;
    std::string first;
    for (const ChannelOutcome& channel : outcome.channels) {
        if (channel.result.ok())
            continue;
        // The increment runs for each failure, but only the first one sets the text. The URL is
        // shown in its masked form.
        if (failed++ == 0)
            first = "通知通道 " + channel.maskedUrl + " 发送失败：" + channelResultText(channel.result);
    }
    // Counts the failures besides the named one: three failed channels name the first and add "另有
    // 2 个通道失败". With no failure, the text is still empty here.
    if (failed > 1)
        first += "（另有 " + std::to_string(failed - 1) + " 个通道失败）";
    return first;
}


} // namespace dovrane
