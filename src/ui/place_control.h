#pragma once

#include <QString>

namespace dovrane::ui {

// Names a control as in its window's design and puts it at its designed
// place: (left, top) in its parent, width × height.
template <typename Control> Control* place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(left, top, width, height);
    return control;
}

} // namespace dovrane::ui
