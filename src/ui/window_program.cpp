#include "ui/window_program.h"

#include "app/data_dir.h"
#include "store/key_store.h"
#include "ui/event_loop_wait_hook.h"
#include "ui/gbk_text.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/single_instance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace dovrane::ui {

namespace {

void printText(std::FILE* stream, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stream);
}

// Said on the terminal and in a box, since a program started from a menu has no terminal.
int refuse(const QString& text)
{
    printText(stderr, text + QLatin1Char('\n'));
    MessageBoxes::inform(text, QStringLiteral("信息："), MessageBoxes::Icon::warning);
    return 1;
}

} // namespace

void applyProgramFont()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

ProgramOptions parseProgramOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Dovrane：百度贴吧一键签到"));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QStringLiteral("程序文件所在的目录"),
                                           QStringLiteral("DIR"));
    parser.addOption(dataDirOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    ProgramOptions options;
    const auto printOnly = [&options](const QString& text, int exitStatus) {
        options.printOnly = true;
        options.printText = text;
        options.exitStatus = exitStatus;
    };
    if (!parser.parse(arguments)) {
        printOnly(parser.errorText() + QLatin1Char('\n'), 2);
    } else if (parser.isSet(helpOption)) {
        printOnly(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("dovrane")), 0);
    } else if (parser.isSet(versionOption)) {
        printOnly(QStringLiteral("dovrane %1\n").arg(QStringLiteral(DOVRANE_VERSION)), 0);
    } else if (!parser.positionalArguments().isEmpty()) {
        printOnly(QStringLiteral("未知的参数：%1\n").arg(parser.positionalArguments().join(QLatin1Char(' '))), 2);
    }
    options.dataDir = parser.isSet(dataDirOption) ? QDir(parser.value(dataDirOption)).absolutePath()
                                                  : QDir(QString::fromStdString(defaultDataDir().string())).absolutePath();
    return options;
}

void printProgramText(const ProgramOptions& options)
{
    printText(options.exitStatus == 0 ? stdout : stderr, options.printText);
}

int runWindowProgram(const ProgramOptions& options, const std::function<void(MainWindow&)>& shown)
{
    const QString& dataDir = options.dataDir;
    if (const std::string problem = enterDataDir(dataDir.toStdString()); !problem.empty())
        return refuse(fromGbk(problem) + QStringLiteral("\n") + dataDir);
    const SingleInstance instance(dataDir);
    if (!instance.acquired()) {
        if (instance.heldByAnother())
            return refuse(QStringLiteral("Dovrane 已经在使用这个数据目录：\n%1").arg(dataDir));
        return refuse(QStringLiteral("无法在这个数据目录中建立锁文件：\n%1").arg(dataDir));
    }

    EventLoopWaitHook waitHook;
    const ScopedWaitHook installed(waitHook);
    applyProgramFont();

    auto context = std::make_shared<AppContext>();
    context->dataDir = dataDir.toStdString();
    // The keyring when one answers; DOVRANE_KEY_STORE may force the file or the keyring.
    context->keyStore = chooseKeyStore(std::nullopt, std::getenv(keyStoreVariable), KeyNotices::brief).store;
    if (options.endpoints)
        context->endpoints = *options.endpoints;
    MainWindow window(context);
    window.show();
    if (shown)
        QTimer::singleShot(0, &window, [&] { shown(window); });
    return QApplication::exec() == 0 ? 0 : 1;
}

} // namespace dovrane::ui
