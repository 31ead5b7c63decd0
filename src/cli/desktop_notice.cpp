#include "cli/desktop_notice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace dovrane::cli {
namespace {

constexpr int replyTimeoutMs = 5000;
// The desktop entry and icon that the installation ships under this name.
constexpr char16_t applicationId[] = u"io.github.dovrane.Dovrane";

// Without an address libdbus would try to start a bus of its own
// ("autolaunch"); a timer run on a server must not leave one behind.
bool sessionBusConfigured()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

bool sendDesktopNotice(const std::string& title, const std::string& body)
{
    if (!sessionBusConfigured())
        return false;
    // QtDBus wants an application object; the command line has none otherwise.
    static int argc = 1;
    static char name[] = "dovrane";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    bool delivered = false;
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            QVariantMap hints;
            hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
            hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf16(applicationId));
            call << QStringLiteral("Dovrane") << 0u << QString::fromUtf16(applicationId)
                 << QString::fromUtf8(title) << QString::fromUtf8(body) << QStringList() << hints << -1;
            const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
            delivered = reply.type() == QDBusMessage::ReplyMessage;
        }
    }
    return delivered;
}

} // namespace dovrane::cli
