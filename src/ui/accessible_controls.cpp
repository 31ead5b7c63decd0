#include "ui/accessible_controls.h"

#include "ui/link_label.h"
#include "ui/picture_button.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace dovrane::ui {

namespace {

// A control that does one thing when pressed, by the mouse, the keyboard or
// an assistive tool.
class PressableControl final : public QAccessibleWidget {
public:
    PressableControl(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        if (auto* button = qobject_cast<PictureButton*>(widget()))
            button->press();
        else if (auto* link = qobject_cast<LinkLabel*>(widget()))
            link->press();
    }
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<PictureButton*>(object))
        return new PressableControl(button, QAccessible::Button);
    if (auto* link = qobject_cast<LinkLabel*>(object))
        return new PressableControl(link, QAccessible::Link);
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFor); });
}

} // namespace dovrane::ui
