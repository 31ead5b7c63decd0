#pragma once

#include "state/app_context.h"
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
        context->window = window;
        context->dataDir = dir.path();
        context->secretKeyFile = dir / "config/secret.key";
        // As the program's start leaves it: an empty account file.
        dir.write("Sign_User.dat", "");
    }

    // Every thread the core started (the account summary, the update check,
    // a run's workers) talks to the service; let those finish first.
    ~AppFixture() override
    {
        eventually([&] { return !context->state.signRunActive.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
};

} // namespace dovrane::test
