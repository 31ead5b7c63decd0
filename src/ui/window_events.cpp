#include "ui/window_events.h"

#include "notify/notify_setup.h"
#include "notify/run_notices.h"
#include "notify_texts/notice_texts.h"
#include "notify_texts/notify_report.h"
#include "notify_texts/notify_status_texts.h"
#include "ui/window_bridge.h"

#include "text/clock.h"

namespace dovrane::ui {

WindowEvents::WindowEvents(std::shared_ptr<WindowBridge> bridge, std::weak_ptr<AppContext> context,
                           ProgramWork& work)
    : WindowPresenter(bridge)
    , bridge_(std::move(bridge))
    , context_(std::move(context))
    , work_(work)
{
}

void WindowEvents::runEnded(const RunOutcome& outcome)
{
    WindowPresenter::runEnded(outcome);
    // The run has released the data directory; the channels hear of it now.
    work_.notices.submit([context = context_, bridge = bridge_, report = notifyReportOf(outcome)] {
        const AppContextPtr app = context.lock();
        if (!app)
            return;
        NotifySetup setup = notifySetupOf(*app);
        const NotifyOutcome told = notifyAfterRun(report, setup, noticeTexts());
        if (const std::string problem = notifyProblemText(told); !problem.empty())
            bridge->setStatusPart(0, problem);
    });
}

} // namespace dovrane::ui
