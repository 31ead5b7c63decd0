// Starts a sign run against the service at the given host and returns from
// main while the workers are still signing, as a user closing the window
// mid-run does: the runner going away cancels the run and joins its
// threads. The test that runs it expects a prompt, clean exit with status 0.
//
//   exit_during_run_probe HOST DATA_DIR

#include "sign/sign_run.h"
#include "support/recording_window.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    auto context = std::make_shared<dovrane::AppContext>();
    context->endpoints.forumWebHost = argv[1];
    context->endpoints.clientApiHost = argv[1];
    context->dataDir = argv[2];
    context->state.settings.threadCount = 4;
    context->state.accounts.push_back({"alice", "", "BDUSS=tokenAlice"});

    dovrane::SignRunner runner;
    dovrane::runOneClickSign(context, runner);
    // Let the workers get into their requests, then leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (!runner.busy()) {
        std::fputs("the run ended before the exit\n", stderr);
        return 3;
    }
    return 0;
}
