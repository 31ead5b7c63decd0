#include "cli/help_text.h"

namespace dovrane::cli {
namespace {

constexpr char commonOptions[] =
    "  --data-dir DIR   数据目录（默认 $XDG_DATA_HOME/dovrane，即 ~/.local/share/dovrane）\n"
    "  --key-store file|keyring\n"
    "                   账号密钥放在密钥文件或桌面密钥环中（默认：有密钥环时用密钥环；\n"
    "                   也可用环境变量 DOVRANE_KEY_STORE 指定）\n"
    "  -h, --help       显示本帮助\n";

constexpr char exitStatuses[] = "退出状态：\n"
                                "  0    成功\n"
                                "  1    有贴吧签到失败、有账号的贴吧未能获取，或账号登录失效或已锁定\n"
                                "  2    没有可用的账号（或都已锁定）、文件无法读写，或命令用法有误\n"
                                "  3    完全无法连接到贴吧服务\n"
                                "  4    另一个签到任务正在使用这个数据目录（sign）\n"
                                "  130  被 Ctrl-C 中断（被停止时为 143）\n";

} // namespace

std::string helpText(const std::string& command)
{
    if (command == "sign") {
        return std::string("用法：dovrane sign [--remaining] [--json] [--notify] [--data-dir DIR]\n\n"
                           "为所有账号签到：本地贴吧列表中的贴吧和每个账号关注的贴吧，跳过屏蔽的贴吧，\n"
                           "线程数和失败补签按设置进行，与窗口中的“一键签到”相同。\n"
                           "进度显示在标准错误上，签到结果输出到标准输出。每次签到都记入签到记录\n"
                           "（数据目录中的 history.sqlite3，见 dovrane history）。\n\n"
                           "选项：\n"
                           "  --remaining      只签到签到记录中今天（按北京时间计日）还没有签到成功的贴吧；\n"
                           "                   仍会先列出贴吧，新关注的贴吧也会签到\n"
                           "  --json           以一行 JSON 输出每个账号、每个贴吧的结果，代替文字摘要；\n"
                           "                   没有签到时（另一个签到任务在进行、没有账号）也输出一行，\n"
                           "                   其中 refused 说明原因\n"
                           "  --notify         有贴吧补签后仍失败或账号失效、锁定时，发送一条桌面通知\n"
                           "  --time-limit 分钟\n"
                           "                   本次签到（含补签）最多用这么多分钟，到时没有签完的贴吧算作\n"
                           "                   没有签到（默认 20 分钟，或设置文件中的时限；0 为不限）\n"
                           "签到结束后，按 dovrane notify 设置的通道发送通知（不需要桌面）；通道失败时\n"
                           "在标准错误上说明，--json 的 notified 列出每个通道的结果，退出状态不变。\n")
            + commonOptions + "\n" + exitStatuses;
    }
    if (command == "accounts") {
        return std::string("用法：dovrane accounts [list]\n"
                           "      dovrane accounts add 账号名\n"
                           "      dovrane accounts add --qr\n"
                           "      dovrane accounts remove 账号名\n\n"
                           "list    列出保存的账号及其登录状态（有效、已失效、无法连接、已锁定）\n"
                           "add     从标准输入读取该账号的 BDUSS 令牌，确认有效后保存；\n"
                           "        适用于密码登录被拒绝的账号。令牌不要写在命令参数里。\n"
                           "        例如：dovrane accounts add 张三 < bduss.txt\n"
                           "add --qr  在终端显示登录二维码，用贴吧或百度App扫码并在手机上确认后保存账号；\n"
                           "        账号名由服务告知。退出状态：0 已保存，1 拒绝或过期，130 按了 Ctrl-C\n"
                           "remove  删除该账号\n\n"
                           "选项：\n")
            + commonOptions + "\n" + exitStatuses;
    }
    if (command == "key") {
        return std::string("用法：dovrane key export [--force] > 文件\n"
                           "      dovrane key import [--force] < 文件\n\n"
                           "账号密钥保护账号文件中的密码和 BDUSS 令牌，保存在桌面密钥环中（没有密钥环时在\n"
                           "~/.config/dovrane/secret.key 文件中）。把账号带到另一台机器：在这里导出密钥，\n"
                           "复制数据目录，在那里导入密钥。\n\n"
                           "export  把密钥写到标准输出（每个密钥一行：现用的，和数据目录的账号还需要的）；\n"
                           "        标准输出是终端时拒绝，除非加 --force\n"
                           "import  从标准输入读取密钥（export 写出的内容，或 32 字节的密钥文件），\n"
                           "        加到现在保存密钥的地方，原有的密钥都保留。密钥打不开数据目录中\n"
                           "        任何已保存的账号时拒绝，除非加 --force\n\n"
                           "选项：\n"
                           "  --force          见上\n")
            + commonOptions
            + "\n退出状态：\n"
              "  0    成功（导入的密钥已在使用中也算成功）\n"
              "  1    导入的密钥打不开已保存的账号，或现有的密钥还能打开账号（未加 --force）\n"
              "  2    没有密钥、密钥无法使用或无法保存、标准输出是终端，或命令用法有误\n";
    }
    if (command == "notify") {
        return std::string("用法：dovrane notify [list]\n"
                           "      dovrane notify add [地址] [--on failures|always|daily] < 文件\n"
                           "      dovrane notify remove 序号\n"
                           "      dovrane notify test [序号]\n\n"
                           "签到的结果和失效的登录，通过通知通道送到不在电脑前的你。通道用 Apprise 的地址写法：\n"
                           "  mailto://用户:密码@主机[:端口][/收件人]   mailtos://（STARTTLS；?mode=ssl 为直接 TLS）\n"
                           "  ntfy://主题  ntfys://[用户:密码@]主机/主题[?token=令牌]\n"
                           "  gotify://主机/令牌  gotifys://   tgram://机器人令牌/聊天ID\n"
                           "  bark://主机/设备码  barks://   pushplus://令牌   schan://SendKey\n"
                           "  json://主机[:端口]/路径  jsons://（POST 一个 JSON 对象）\n"
                           "地址中的密码和令牌用账号密钥加密保存在 Sign_Notify.dat 中，显示时只露出首尾。\n\n"
                           "list    列出通道（密码和令牌已遮盖）\n"
                           "add     添加一个通道；地址从标准输入读取（写在命令行上会留在 shell 历史中）\n"
                           "remove  删除该序号的通道\n"
                           "test    立即向所有通道（或该序号的通道）发一条测试通知，列出每个通道的结果\n\n"
                           "何时通知（--on）：\n"
                           "  failures  签到未完成时（有贴吧失败、账号未签到或无法连接）：默认\n"
                           "  always    每次签到后，附各账号的计数\n"
                           "  daily     每天一条汇总（上一天的签到、失败、连续天数），由当天第一次签到发出\n"
                           "账号登录失效或被锁定时，所有通道都会立即收到一次（仍未恢复则 7 天后再提醒），\n"
                           "恢复后再收到一条。每个通道最多 10 秒，失败会重试；通道失败不影响签到的退出状态。\n\n"
                           "选项：\n")
            + commonOptions
            + "\n退出状态：\n"
              "  0    成功\n"
              "  1    有通道测试失败，或没有该序号的通道\n"
              "  2    没有通道、地址不对、通道文件无法使用，或命令用法有误\n";
    }
    if (command == "forums") {
        return std::string("用法：dovrane forums [账号名] [--data-dir DIR]\n\n"
                           "以表格列出账号关注的贴吧及其经验和等级；不指定账号名时列出所有账号。\n\n"
                           "选项：\n")
            + commonOptions + "\n" + exitStatuses;
    }
    if (command == "history") {
        return std::string("用法：dovrane history [账号名] [--days N] [--json] [--data-dir DIR]\n\n"
                           "按天列出签到记录：每个账号每天签到成功、失败和跳过的贴吧数（每个贴吧每天\n"
                           "计一次：当天有一次签到成功即为成功），以及失败天数最多的贴吧。日子按贴吧\n"
                           "服务的日子计，即北京时间零点开始。不指定账号名时列出所有账号。\n\n"
                           "选项：\n"
                           "  --days N         最近 N 天（含今天），默认 30\n"
                           "  --json           以一行 JSON 输出，供脚本使用\n")
            + commonOptions
            + "\n退出状态：\n"
              "  0    成功（还没有签到记录时也是）\n"
              "  1    签到记录中没有这个账号\n"
              "  2    签到记录文件无法使用（已损坏、不是本程序的或来自更新的版本），或命令用法有误\n";
    }
    return std::string("用法：dovrane [子命令] [选项]\n\n"
                       "不带子命令时打开窗口。子命令无需图形界面：\n"
                       "  sign               为所有账号签到（可由 systemd 定时器每天运行；\n"
                       "                     --remaining 只签到今天还没签上的）\n"
                       "  accounts           列出账号及登录状态；accounts add/remove 添加或删除账号\n"
                       "  forums [账号名]    列出账号关注的贴吧、经验和等级\n"
                       "  key export|import  导出或导入账号密钥（把账号带到另一台机器）\n"
                       "  history [账号名]   按天列出签到记录和失败最多的贴吧\n"
                       "  notify             通知通道：签到结果和失效的登录发到邮件、ntfy、Telegram 等\n"
                       "  help [子命令]      显示帮助\n\n"
                       "选项：\n")
        + commonOptions + "  --version        显示版本\n\n用 dovrane 子命令 --help 查看各子命令的说明。\n";
}

} // namespace dovrane::cli
