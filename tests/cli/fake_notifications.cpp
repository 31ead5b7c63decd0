// A stand-in for the desktop's notification service on a test's own session
// bus: takes the name org.freedesktop.Notifications, appends every Notify
// call as one line of JSON to the file named on the command line, prints
// "READY" once it owns the name, and ends when its standard input closes.
//
//   fake_notifications LOG_FILE

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_DISABLE_COPY_MOVE(FakeNotifications)

public:
    explicit FakeNotifications(const QString& logFile)
        : log_(logFile)
    {
    }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        QJsonObject call{{QStringLiteral("app"), appName},
                         {QStringLiteral("replaces"), static_cast<qint64>(replacesId)},
                         {QStringLiteral("icon"), appIcon},
                         {QStringLiteral("summary"), summary},
                         {QStringLiteral("body"), body},
                         {QStringLiteral("actions"), actions.size()},
                         {QStringLiteral("urgency"), hints.value(QStringLiteral("urgency")).toInt()},
                         {QStringLiteral("timeout"), expireTimeout}};
        if (log_.open(QIODevice::Append)) {
            log_.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
            log_.close();
        }
        return ++lastId_;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) { }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("dovrane-tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake_notifications");
    }

private:
    QFile log_;
    uint lastId_ = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    FakeNotifications service(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()
        || !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                               QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 3;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    std::puts("READY");
    std::fflush(stdout);
    return application.exec();
}

#include "fake_notifications.moc"
