// Opens the main window on a data directory whose account the fake service
// at HOST knows, starts work that runs on (a one-click run, or a login whose
// request is slow) and closes the window in the middle of it. The process
// must end at once with status 0.
//
//   close_window_probe HOST DATA_DIR run|login

#include "http/process_lifetime.h"
#include "store/account_store.h"
#include "ui/event_loop_wait_hook.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>

int main(int argc, char** argv)
{
    dovrane::keepLibrariesUntilProcessEnd();
    if (argc != 4)
        return 2;
    QApplication application(argc, argv);
    dovrane::ui::MessageBoxes::setResponder([](const auto&) { return dovrane::ui::MessageBoxes::Answer::ok; });
    dovrane::ui::EventLoopWaitHook waitHook;
    const dovrane::ScopedWaitHook installed(waitHook);

    auto context = std::make_shared<dovrane::AppContext>();
    context->endpoints = dovrane::endpointsAt(argv[1]);
    context->dataDir = argv[2];
    context->secretKeyFile = context->dataDir / "secret.key";
    const std::string mode = argv[3];

    dovrane::ui::MainWindow window(context);
    QObject::connect(&window, &dovrane::ui::MainWindow::startupFinished, &window, [&] {
        if (mode == "run") {
            Q_EMIT window.controls().oneClickButton->pressed();
        } else {
            window.controls().userNameEdit->setText(QStringLiteral("alice"));
            window.controls().passwordEdit->setText(QStringLiteral("pa"));
            QTimer::singleShot(0, &window, [&] { window.controls().loginButton->click(); });
        }
        QTimer::singleShot(400, &window, [&] { window.close(); });
    });
    window.show();
    return QApplication::exec();
}
