#include "ui/dialog_boxes.h"

#include "ui/gbk_text.h"
#include "ui/message_box.h"

#include <QApplication>

namespace dovrane::ui {

void DialogBoxes::inform(const std::string& text)
{
    MessageBoxes::inform(fromGbk(text), QStringLiteral("信息："), MessageBoxes::Icon::none);
}

bool DialogBoxes::ask(const std::string& text, const std::string& caption)
{
    return MessageBoxes::ask(fromGbk(text), fromGbk(caption));
}

void DialogBoxes::beep()
{
    QApplication::beep();
}

} // namespace dovrane::ui
