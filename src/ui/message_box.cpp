#include "ui/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QAbstractButton>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <mutex>

// Resources of a static library are registered by hand, outside any namespace.
static void registerBoxPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)registered;
}

namespace dovrane::ui {

namespace {

constexpr int minimumBoxWidth = 320;
constexpr int iconSize = 32;

// Drawn from a vector picture for the screen's density, so it stays sharp
// at any scale (the style's own icons are bitmaps).
QPixmap boxIcon(const QString& resource, const QWidget* parent)
{
    registerBoxPictures();
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    return QIcon(resource).pixmap(QSize(iconSize, iconSize), ratio);
}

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

void MessageBoxes::informWithoutBlocking(const QString& text, const QString& caption, QWidget* owner,
                                         std::function<void()> closed)
{
    const Shown shown{text, caption, Icon::none, false};
    Responder answer;
    {
        std::lock_guard lock(responderMutex);
        answer = responder;
    }
    if (answer) {
        answer(shown);
        QTimer::singleShot(0, owner, std::move(closed));
        return;
    }
    QMessageBox* messageBox = build(shown, owner);
    messageBox->setWindowModality(Qt::NonModal);
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(messageBox, &QMessageBox::finished, owner, std::move(closed));
    messageBox->show();
}

void MessageBoxes::askWithoutBlocking(const Shown& box, const QuestionButtons& buttons, QWidget* owner,
                                      std::function<void(bool yes)> answered)
{
    Shown shown = box;
    shown.question = true;
    Responder answer;
    {
        std::lock_guard lock(responderMutex);
        answer = responder;
    }
    if (answer) {
        const bool yes = answer(shown) == Answer::yes;
        QTimer::singleShot(0, owner, [answered = std::move(answered), yes] { answered(yes); });
        return;
    }
    QMessageBox* messageBox = build(shown, owner, &buttons);
    messageBox->setWindowModality(Qt::NonModal);
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(messageBox, &QMessageBox::finished, owner, [messageBox, answered = std::move(answered)] {
        QAbstractButton* clicked = messageBox->clickedButton();
        answered(clicked && messageBox->buttonRole(clicked) == QMessageBox::AcceptRole);
    });
    messageBox->show();
}

QMessageBox* MessageBoxes::build(const Shown& box, QWidget* parent, const QuestionButtons* buttons)
{
    // Over the window the user works in, centred on it, rather than
    // somewhere on the screen.
    if (!parent)
        parent = QApplication::activeWindow();
    auto* messageBox = new QMessageBox(parent);
    messageBox->setWindowTitle(box.caption);
    messageBox->setText(box.text);
    messageBox->setWindowModality(Qt::ApplicationModal);
    switch (box.icon) {
    case Icon::none:
        messageBox->setIcon(QMessageBox::NoIcon);
        break;
    case Icon::information:
        messageBox->setIconPixmap(boxIcon(QStringLiteral(":/pictures/information.svg"), parent));
        break;
    case Icon::warning:
        messageBox->setIconPixmap(boxIcon(QStringLiteral(":/pictures/warning.svg"), parent));
        break;
    }
    // Wide enough that the window manager shows the whole caption beside
    // its buttons, however short the text.
    if (auto* grid = qobject_cast<QGridLayout*>(messageBox->layout()))
        grid->addItem(new QSpacerItem(minimumBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    if (box.question && buttons) {
        messageBox->addButton(buttons->yes, QMessageBox::AcceptRole);
        QPushButton* no = messageBox->addButton(buttons->no, QMessageBox::RejectRole);
        messageBox->setDefaultButton(no);
        messageBox->setEscapeButton(no);
    } else if (box.question) {
        messageBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        messageBox->setDefaultButton(QMessageBox::No);
        messageBox->setEscapeButton(QMessageBox::No);
    } else {
        messageBox->setStandardButtons(QMessageBox::Ok);
    }
    // The style's button icons are bitmaps that blur at a high scale; the
    // words say enough.
    for (QAbstractButton* button : messageBox->buttons())
        button->setIcon(QIcon());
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
    // The box goes with its parent should that go while it is open.
    const QPointer<QMessageBox> messageBox(build(box));
    const int button = messageBox->exec();
    delete messageBox.data();
    if (!box.question)
        return Answer::ok;
    return button == QMessageBox::Yes ? Answer::yes : Answer::no;
}

} // namespace dovrane::ui
