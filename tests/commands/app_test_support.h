#pragma once

#include "commands/login_flow.h"
#include "present/window_presenter.h"
#include "commands/program_work.h"
#include "program/app_context.h"
#include "support/fake_forum_service.h"
#include "support/recording_main_window.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace dovrane::test {

// Waits (plainly) until the condition holds or ten seconds pass; true when it holds.
inline bool eventually(const std::function<bool()>& condition)
{
    return waitUntil(condition, std::chrono::seconds(10));
}

// A context in a fresh data directory, its windows recorded, its service the fake.
class AppFixture : public ::testing::Test {
protected:
    void startService(const std::string& scenario)
    {
        service = std::make_unique<FakeForumService>(scenario);
        ASSERT_TRUE(service->started());
        context->endpoints = service->endpoints();
    }

    AppFixture()
    {
        context->events = std::make_shared<dovrane::WindowPresenter>(window->base);
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "config/secret.key";
        // As the program's start leaves it: an empty account file.
        dir.write("Sign_User.dat", "");
    }

    // What the core queued (the account summary, the update check) and a
    // run it started talk to the service; let them finish first.
    ~AppFixture() override { settle(); }

    // Returns when the command queue is idle and no run is under way.
    void settle()
    {
        work.commands.waitUntilIdle();
        work.signRuns.wait();
        work.commands.waitUntilIdle();
    }

    // The login button as the window forwards it, and the wait for the
    // login (and what it queued) to end.
    void clickLogin()
    {
        submitLogin(context, work, window->loginForm(), window->captchaPending(), answerTo(window));
        settle();
    }

    // The window's way of taking a login's outcome.
    static std::function<void(const LoginOutcome&)> answerTo(const std::shared_ptr<RecordingMainWindow>& window)
    {
        return [window](const LoginOutcome& outcome) { window->apply(outcome); };
    }

    int messagesCaptioned(const std::string& caption) const
    {
        int count = 0;
        for (const auto& message : window->base->messages())
            count += message.caption == caption ? 1 : 0;
        return count;
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : window->base->messages())
            texts.push_back(message.text);
        return texts;
    }

    int countEvents(const std::string& event) const
    {
        int count = 0;
        for (const std::string& each : window->events())
            count += each == event ? 1 : 0;
        return count;
    }

    TempDir dir;
    std::unique_ptr<FakeForumService> service;
    std::shared_ptr<RecordingMainWindow> window = std::make_shared<RecordingMainWindow>();
    AppContextPtr context = std::make_shared<AppContext>();
    // Last, so that its threads are joined before anything they use goes.
    ProgramWork work;
};

} // namespace dovrane::test
