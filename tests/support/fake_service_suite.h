#pragma once

#include "support/fake_forum_service.h"

#include <gtest/gtest.h>

namespace dovrane::test {

// A test suite that shares one fake forum service (default scenario) among
// its tests; each test starts with an empty request log.
class FakeServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new FakeForumService(); }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service->started());
        service->clearRequests();
    }

    static inline FakeForumService* service = nullptr;
};

} // namespace dovrane::test
