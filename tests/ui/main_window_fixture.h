#pragma once

#include "text/encoding.h"
#include "program/app_context.h"
#include "store/account_store.h"
#include "support/fake_forum_service.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace dovrane::test {

// A main window over a fresh data directory, its service the fake, its
// message boxes answered by the test.
class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture()
    {
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "config/secret.key";
    }

    ~MainWindowFixture() override
    {
        // Let a run end before the service goes away.
        serveUntil([&] { return !work.signRuns.busy(); });
        window.reset();
    }

    // The scenario is UTF-8 here and GBK for the service.
    void startService(const std::string& scenarioUtf8)
    {
        service = std::make_unique<FakeForumService>(utf8ToGbk(scenarioUtf8));
        ASSERT_TRUE(service->started());
        context->endpoints = service->endpoints();
    }

    // Stores accounts before the window opens (user, password, token).
    void storeAccounts(const std::vector<std::array<std::string, 3>>& accounts)
    {
        dir.write("Sign_User.dat", "");
        for (const auto& [user, password, token] : accounts)
            ASSERT_TRUE(appendAccount(*context, user, password, "BDUSS=" + token));
    }

    // Opens the window and serves events until its start-up sequence ended.
    void open()
    {
        window = std::make_unique<ui::MainWindow>(context, work);
        bool started = false;
        QObject::connect(window.get(), &ui::MainWindow::startupFinished, window.get(), [&] { started = true; });
        window->show();
        ASSERT_TRUE(serveUntil([&] { return started; }));
    }

    // Presses the main window's picture button and gives the dialog it opened,
    // once that is on screen.
    template <typename Dialog> Dialog* openFrom(const char* button)
    {
        QTest::mousePress(control(button), Qt::LeftButton);
        Dialog* dialog = window->findChild<Dialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(serveUntil([&] { return dialog->isVisible(); }));
        }
        return dialog;
    }

    template <typename Widget = QWidget> Widget* control(const char* name)
    {
        return findControl<Widget>(*window, name);
    }

    QString statusPart(int part) const { return window->controls().statusParts[part]->text(); }

    TempDir dir;
    std::unique_ptr<FakeForumService> service;
    AppContextPtr context = std::make_shared<AppContext>();
    ScriptedBoxes boxes;
    ProgramWork work;
    std::unique_ptr<ui::MainWindow> window;
};

} // namespace dovrane::test
