#include "ui/window_program.h"

#include "commands/data_dir.h"
#include "program/xdg_dirs.h"
#include "store/key_store.h"
#include "ui/gbk_text.h"
#include "ui/instance_channel.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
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

bool applyProgramLanguage()
{
    // The windows speak Chinese whatever the system's language is; so do Qt's own texts.
    static QTranslator qtTexts;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!qtTexts.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&qtTexts);
}

void applyProgramIcon()
{
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("io.github.dovrane.Dovrane"), QIcon(QStringLiteral(":/pictures/dovrane.svg"))));
}

ProgramOptions windowOptions(const std::optional<std::string>& dataDir, const std::optional<std::string>& keyStore)
{
    ProgramOptions options;
    options.keyStore = keyStore;
    const QString named = dataDir ? QString::fromLocal8Bit(dataDir->data(), static_cast<qsizetype>(dataDir->size()))
                                  : QString::fromStdString(defaultDataDir().string());
    options.dataDir = QDir(named).absolutePath();
    return options;
}

int runWindowProgram(const ProgramOptions& options, const std::function<void(MainWindow&)>& shown)
{
    // First, so that even a refusal speaks Chinese, buttons included.
    applyProgramFont();
    applyProgramLanguage();
    applyProgramIcon();

    const QString& dataDir = options.dataDir;
    if (const std::string problem = enterDataDir(dataDir.toStdString()); !problem.empty())
        return refuse(fromGbk(problem) + QStringLiteral("\n") + dataDir);
    const SingleInstance instance(dataDir);
    if (!instance.acquired()) {
        if (!instance.heldByAnother())
            return refuse(QStringLiteral("无法在这个数据目录中建立锁文件：\n%1").arg(dataDir));
        // The user wants the window: the one already open comes to the front.
        if (InstanceChannel::askToRaise(dataDir)) {
            printText(stderr, QStringLiteral("Dovrane 已经在运行（数据目录：%1），同一个数据目录只能打开一个窗口；"
                                             "已把它的窗口调到最前面。\n")
                                  .arg(dataDir));
            return 0;
        }
        return refuse(QStringLiteral("Dovrane 已经在使用这个数据目录：\n%1").arg(dataDir));
    }

    // The keyring when one answers; --key-store or DOVRANE_KEY_STORE may force the file or the keyring.
    KeyStoreSetting keyStore = chooseKeyStore(options.keyStore, std::getenv(keyStoreVariable), KeyNotices::brief);
    if (!keyStore.error.empty())
        return refuse(fromGbk(keyStore.error));

    auto context = std::make_shared<AppContext>();
    context->dataDir = dataDir.toStdString();
    context->keyStore = std::move(keyStore.store);
    if (options.endpoints)
        context->endpoints = *options.endpoints;
    // The window stops and joins this work as it closes; it outlives the window.
    ProgramWork work;
    MainWindow window(context, work);
    // Where the user left the window last time (the first time at its designed place).
    if (const std::filesystem::path config = xdgConfigHome(); !config.empty())
        window.rememberPlaceIn(QString::fromStdString((config / "dovrane" / "window.conf").string()));
    // Later starts on this directory bring this window to the front.
    InstanceChannel channel(dataDir);
    QObject::connect(&channel, &InstanceChannel::raiseRequested, &window, &MainWindow::bringToFront);
    channel.listen();
    window.show();
    if (shown)
        QTimer::singleShot(0, &window, [&] { shown(window); });
    return QApplication::exec() == 0 ? 0 : 1;
}

} // namespace dovrane::ui
