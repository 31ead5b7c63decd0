#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace dovrane::ui {

// How a later start on the same data directory reaches the window program
// that holds it: a local socket that only this user can open, named after
// the directory, in the user's runtime directory (else in the data
// directory itself).
class InstanceChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstanceChannel)

public:
    explicit InstanceChannel(const QString& dataDir, QObject* parent = nullptr);

    // The holder of the directory: listens from now on. False when the
    // socket cannot be made (the program then runs without it).
    bool listen();

    // A later start: asks the holder to bring its window to the front; true
    // once it said it did, false when nothing answered within `timeoutMs`.
    static bool askToRaise(const QString& dataDir, int timeoutMs = 5000);

    // The socket's path for a data directory (absolute).
    static QString socketPath(const QString& dataDir);

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    void answer();

    QString path_;
    QLocalServer* server_;
};

} // namespace dovrane::ui
