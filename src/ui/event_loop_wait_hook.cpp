#include "ui/event_loop_wait_hook.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dovrane::ui {

namespace {

int nestedWaits = 0; // user-interface thread only

} // namespace

int EventLoopWaitHook::waitsInProgress()
{
    return nestedWaits;
}

void EventLoopWaitHook::endProgramNow()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

void EventLoopWaitHook::wait(CompletionSignal& signal, WaitClock::time_point deadline)
{
    ++nestedWaits;
    QEventLoop loop;
    // The waker runs on the finishing thread: it may only post.
    // By name: a queued call carries nothing made on the finishing thread.
    signal.setWaker([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    if (!signal.isSet()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now());
        if (left.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(left);
            loop.exec();
        }
    }
    signal.setWaker(nullptr);
    QCoreApplication::processEvents();
    --nestedWaits;
}

} // namespace dovrane::ui
