#include "ui/message_box.h"

#include <QMessageBox>

#include <memory>
#include <mutex>

namespace dovrane::ui {

namespace {

std::mutex responderMutex;
MessageBoxes::Responder responder;

} // namespace

void MessageBoxes::inform(const QString& text, const QString& caption, Icon icon)
{
    show({text, caption, icon, false});
}

bool MessageBoxes::ask(const QString& text, const QString& caption)
{
    return show({text, caption, Icon::none, true}) == Answer::yes;
}

QMessageBox* MessageBoxes::build(const Shown& box)
{
    auto* messageBox = new QMessageBox;
    messageBox->setWindowTitle(box.caption);
    messageBox->setText(box.text);
    messageBox->setWindowModality(Qt::ApplicationModal);
    switch (box.icon) {
    case Icon::none:
        messageBox->setIcon(QMessageBox::NoIcon);
        break;
    case Icon::information:
        messageBox->setIcon(QMessageBox::Information);
        break;
    case Icon::warning:
        messageBox->setIcon(QMessageBox::Warning);
        break;
    }
    if (box.question) {
        messageBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        messageBox->setDefaultButton(QMessageBox::Yes);
    } else {
        messageBox->setStandardButtons(QMessageBox::Ok);
    }
    return messageBox;
}

void MessageBoxes::setResponder(Responder newResponder)
{
    std::lock_guard lock(responderMutex);
    responder = std::move(newResponder);
}

MessageBoxes::Answer MessageBoxes::show(const Shown& box)
{
    Responder answer;
    {
        std::lock_guard lock(responderMutex);
        answer = responder;
    }
    if (answer)
        return answer(box);
    const std::unique_ptr<QMessageBox> messageBox(build(box));
    const int button = messageBox->exec();
    if (!box.question)
        return Answer::ok;
    return button == QMessageBox::Yes ? Answer::yes : Answer::no;
}

} // namespace dovrane::ui
