// The update check against the fake service's update page: only a page that
// names another version announces one.

#include "commands/update_check.h"

#include "http/fetch_page.h"
#include "support/fake_forum_service.h"
#include "present/window_presenter.h"
#include "support/recording_window.h"

#include <gtest/gtest.h>

namespace dovrane::test {
namespace {

struct UpdateCase {
    const char* name;
    std::string scenario; // the fake's scenario; its update page is /update.txt
    UpdateStatus expected;
    std::string version = {}; // the version handed to the window
};

void PrintTo(const UpdateCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UpdateCheck : public ::testing::TestWithParam<UpdateCase> { };

TEST_P(UpdateCheck, AnnouncesOnlyAnotherVersion)
{
    FakeForumService service(GetParam().scenario);
    ASSERT_TRUE(service.started());
    auto window = std::make_shared<RecordingWindow>();
    WindowPresenter presenter(window);

    std::string version = "untouched";
    EXPECT_EQ(checkForUpdate(service.endpoints(), &version), GetParam().expected);
    updateCheck(service.endpoints(), presenter);

    const bool announced = GetParam().expected == UpdateStatus::newVersion;
    EXPECT_EQ(version, announced ? GetParam().version : std::string("untouched"));
    // The core only hands over the version and the page: no box, no beep,
    // no browser, no closing; the window decides.
    const std::vector<std::string> expectedEvents =
        announced ? std::vector<std::string>{"newVersion:" + GetParam().version + " " + service.url("/download")}
                  : std::vector<std::string>{};
    EXPECT_EQ(window->events(), expectedEvents);
    EXPECT_EQ(window->beeps(), 0);
    EXPECT_TRUE(window->messages().empty());
    EXPECT_EQ(service.requestsTo("/update.txt").size(), 2u);
}

std::string pageScenario(const std::string& page)
{
    return R"({"update_text": ")" + page + R"("})";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UpdateCheck,
    ::testing::Values(
        UpdateCase{"same_version", pageScenario("NewVer:1.6.2 END;"), UpdateStatus::upToDate},
        UpdateCase{"same_version_inside_other_text", pageScenario("<p>latest NewVer:1.6.2 END; ok</p>"),
                   UpdateStatus::upToDate},
        UpdateCase{"other_version", pageScenario("NewVer:1.7.0 END;"), UpdateStatus::newVersion, "1.7.0"},
        UpdateCase{"marker_in_other_case", pageScenario("newver:1.6.2 end;NewVer:1.7 END;"), UpdateStatus::newVersion,
                   "1.7"},
        // A page's markup or a long text is never handed on as a version.
        UpdateCase{"markup_in_the_version", pageScenario("NewVer:<b>2.0</b> END;"), UpdateStatus::newVersion, ""},
        UpdateCase{"version_without_end", pageScenario("NewVer:2.0"), UpdateStatus::newVersion, ""},
        UpdateCase{"overlong_version", pageScenario("NewVer:" + std::string(40, '9') + " END;"),
                   UpdateStatus::newVersion, ""},
        UpdateCase{"no_marker", pageScenario("<html>welcome</html>"), UpdateStatus::unknown},
        UpdateCase{"empty_page", pageScenario(""), UpdateStatus::unknown},
        UpdateCase{"timed_out", pageScenario(fetchTimeoutMessage), UpdateStatus::unknown},
        UpdateCase{"error_status_with_marker",
                   R"({"faults": [{"path": "/update.txt", "action": "status", "code": 503,
                                   "body": "NewVer:1.7.0 END;"}]})",
                   UpdateStatus::unknown},
        UpdateCase{"connection_dropped",
                   R"({"faults": [{"path": "/update.txt", "action": "drop"}]})", UpdateStatus::unknown}),
    [](const ::testing::TestParamInfo<UpdateCase>& param) { return std::string(param.param.name); });

TEST(UpdateCheckUnreachable, NoServerAnnouncesNothing)
{
    ServiceEndpoints endpoints;
    // The discard port: nothing listens there on a test machine.
    endpoints.updateCheckUrl = "http://127.0.0.1:9/update.txt";
    auto window = std::make_shared<RecordingWindow>();
    WindowPresenter presenter(window);
    updateCheck(endpoints, presenter);
    EXPECT_TRUE(window->events().empty());
}

} // namespace
} // namespace dovrane::test
