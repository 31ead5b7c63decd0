// Opens the main window on a data directory whose account the fake service
// at HOST knows, starts work that runs on (a one-click run, or a login whose
// request is slow) and closes the window in the middle of it. Closing
// cancels and joins that work: the window must be gone, every thread joined,
// within a second of the close, and the process ends with status 0 (4 when
// it took longer).
//
//   close_window_probe HOST DATA_DIR run|login

#include "store/account_store.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QApplication application(argc, argv);
    dovrane::ui::MessageBoxes::setResponder([](const auto&) { return dovrane::ui::MessageBoxes::Answer::ok; });

    auto context = std::make_shared<dovrane::AppContext>();
    context->endpoints = dovrane::endpointsAt(argv[1]);
    context->dataDir = argv[2];
    context->secretKeyFile = context->dataDir / "secret.key";
    const std::string mode = argv[3];

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> closedAt;
    int status = 0;
    {
    dovrane::ProgramWork work;
    dovrane::ui::MainWindow window(context, work);
    QObject::connect(&window, &dovrane::ui::MainWindow::startupFinished, &window, [&] {
        if (mode == "run") {
            Q_EMIT window.controls().oneClickButton->pressed();
        } else {
            window.controls().userNameEdit->setText(QStringLiteral("alice"));
            window.controls().passwordEdit->setText(QStringLiteral("pa"));
            QTimer::singleShot(0, &window, [&] { window.controls().loginButton->click(); });
        }
        QTimer::singleShot(400, &window, [&] {
            closedAt = Clock::now();
            window.close();
        });
    });
    window.show();
    status = QApplication::exec();
    }
    if (!closedAt)
        return 3;
    const auto took = Clock::now() - *closedAt;
    if (took > std::chrono::seconds(1)) {
        std::fprintf(stderr, "closing took %lld ms\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        return 4;
    }
    return status;
}
