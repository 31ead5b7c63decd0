#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace dovrane::ui {

// Runs `call` with the receiver on the window thread, after every call queued
// before it from the same thread, unless the receiver has gone by then (a
// dialog closed while its command ran). Any thread may queue; the receiver is
// looked at only on the window thread. Take the QPointer on the window thread.
template <typename Receiver, typename Call>
void queueTo(QPointer<Receiver> receiver, Call&& call)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver = std::move(receiver), call = std::forward<Call>(call)]() mutable {
            if (receiver)
                call(*receiver);
        },
        Qt::QueuedConnection);
}

} // namespace dovrane::ui
