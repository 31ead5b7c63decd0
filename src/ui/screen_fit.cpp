/*
 * Chooses the screen a window belongs to and works out from its available area where the window
 * may stand and how large its inside may be. The choice goes by rectangles alone, so
 * placeOnScreen() needs no window, while keepOnScreen() and roomOnScreen() first measure the
 * window and ask Qt for the screens. With no screen known, the position stays as it was and the
 * room is empty.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace dovrane::ui {

namespace {

qint64 area(const QRect& rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

qint64 distance(const QRect& frame, const QRect& screen)
{
    const QPoint a = frame.center();
    const QPoint b = screen.center();
    return qint64(a.x() - b.x()) * (a.x() - b.x()) + qint64(a.y() - b.y()) * (a.y() - b.y());
}

int chosenScreen(const QRect& frame, const QList<QRect>& screens)
{
    // Strict comparisons let the earlier screen win a tie. -1 comes back only for an empty list,
    // since the nearest centre decides when nothing overlaps.
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 shared = area(frame.intersected(screens[i]));
        if (shared > bestArea) {
            best = i;
            bestArea = shared;
        }
    }
    if (best >= 0)
        return best;
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < screens.size(); ++i) {
        if (distance(frame, screens[i]) < nearest) {
            best = i;
            nearest = distance(frame, screens[i]);
        }
    }
    return best;
}

QList<QRect> availableAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

// The window's frame as it will be: before the window is first shown the
// window manager has not framed it yet.
QRect frameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    return frame.isValid() ? frame : QRect(window.pos(), window.size());
}

} // namespace

QPoint placeOnScreen(const QRect& frame, const QList<QRect>& screens)
{
    const int index = chosenScreen(frame, screens);
    if (index < 0)
        return frame.topLeft();
    const QRect& screen = screens[index];
    // right() is the last pixel inside, hence the + 1: on a screen spanning 0 to 1919, a frame 400
    // wide at 1700 moves to 1920 - 400 = 1520. The outer max is applied last, so a frame that is
    // too wide starts at the left edge.
    const int x = std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width()));
    const int y = std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height()));
    return {x, y};
}

void keepOnScreen(QWidget& window)
{
    const QRect frame = frameOf(window);
    const QPoint topLeft = placeOnScreen(frame, availableAreas());
    if (topLeft != frame.topLeft())
        window.move(window.pos() + (topLeft - frame.topLeft()));
}

QSize roomOnScreen(const QWidget& window)
{
    const QList<QRect> screens = availableAreas();
    const QRect frame = frameOf(window);
    const int index = chosenScreen(frame, screens);
    if (index < 0)
        return {};
    // What the window manager adds around the inside; a guess before it framed the window.
    const QSize decoration = window.isVisible() && frame.size() != window.size()
        ? frame.size() - window.size()
        : QSize(8, 34);
    return screens[index].size() - decoration;
}

} // namespace dovrane::ui
