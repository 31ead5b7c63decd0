#include "ui/instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace dovrane::ui {

namespace {

const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray raisedAnswer = QByteArrayLiteral("raised\n");

} // namespace

InstanceChannel::InstanceChannel(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , path_(socketPath(dataDir))
    , server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::answer);
}

QString InstanceChannel::socketPath(const QString& dataDir)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QByteArray key = QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("dovrane-window-") + QString::fromLatin1(key));
    return QDir(dataDir).absoluteFilePath(QStringLiteral("dovrane-window.socket"));
}

bool InstanceChannel::listen()
{
    // Only the holder of the directory's lock listens, so a socket left
    // behind is a dead program's.
    QLocalServer::removeServer(path_);
    return server_->listen(path_);
}

void InstanceChannel::answer()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine(64);
            if (request == raiseRequest) {
                emit raiseRequested();
                socket->write(raisedAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool InstanceChannel::askToRaise(const QString& dataDir, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(dataDir));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == raisedAnswer;
}

} // namespace dovrane::ui
