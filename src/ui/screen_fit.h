#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

namespace dovrane::ui {

// Where a window whose frame is `frame` goes so that it lies wholly on the
// screen that holds most of it (the nearest one when none holds any of it),
// `screens` being the screens' available areas: the frame's new top left.
// A frame larger than that screen keeps its top left corner on it.
QPoint placeOnScreen(const QRect& frame, const QList<QRect>& screens);

// Moves a shown or hidden top-level window so that it lies wholly on the
// screen that holds most of it.
void keepOnScreen(QWidget& window);

// The room a top-level window's inside may take on the screen that holds
// most of it (its frame taken off), or an empty size when no screen is known.
QSize roomOnScreen(const QWidget& window);

} // namespace dovrane::ui
