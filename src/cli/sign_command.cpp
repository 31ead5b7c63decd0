#include "commands/program_work.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_window.h"
#include "cli/desktop_notice.h"
#include "cli/interrupt.h"
#include "cli/notify_channels.h"
#include "cli/session_checks.h"
#include "cli/sign_results.h"
#include "cli/terminal_text.h"
#include "sign/sign_run.h"

#include <unistd.h>

namespace dovrane::cli {
namespace {

struct SignCommandRun {
    AppContextPtr context;
    SignResultCollector collector;
    std::vector<AccountEntry> accounts;
    std::vector<SessionStatus> sessions;
    std::vector<std::string> unlisted; // accounts whose forums could not be listed
    OneClickStart start = OneClickStart::noAccount;
};

// A command of the queue, as the window's one-click is: the session checks,
// then the listing, which starts the run.
void checkSessionsAndSign(SignCommandRun& run, ConsoleWindow& window, SignRunner& runner, bool remainingOnly)
{
    run.sessions = checkSessions(run.context->endpoints, run.accounts);
    for (std::size_t i = 0; i < run.accounts.size(); ++i) {
        if (const std::string problem = loginProblemText(run.accounts[i].userName, run.sessions[i]);
            !problem.empty())
            window.tell(problem);
    }
    run.start = runOneClickSign(run.context, runner, {RunOrigin::commandLine, remainingOnly}, &run.unlisted);
}

std::string lastLogEntry(const ProgramState& state)
{
    std::lock_guard guard(state.signLogLock);
    // The entry's four pieces: a line break, a rule, the date line, a rule.
    if (state.signLog.size() < 4)
        return {};
    return toTerminal(state.signLog[state.signLog.size() - 2]);
}

} // namespace

int runSignCommand(const Invocation& invocation)
{
    auto window = std::make_shared<ConsoleWindow>(::isatty(STDERR_FILENO) == 1, !invocation.json);
    SignCommandRun run;
    // With --json every ending prints one object, a refused run too.
    const auto refuse = [&](int status, const char* reason) {
        if (invocation.json)
            printOut(formatRefusedJson(status, reason));
        return status;
    };
    run.context = openDataDir(invocation, window, DataFiles::startup);
    if (!run.context)
        return refuse(exitNothingToDo, "unusable_files");
    AppContext& context = *run.context;
    run.accounts = context.state.accounts;
    context.signOutcomes = [&collector = run.collector](const SignOutcome& outcome) { collector.record(outcome); };

    installInterruptHandlers();
    ProgramWork work;
    const bool finished = runInterruptibly(
        [&] {
            work.commands.submit(
                [&] { checkSessionsAndSign(run, *window, work.signRuns, invocation.remaining); });
            work.commands.waitUntilIdle();
            work.signRuns.wait();
        },
        [&] {
            window->silence();
            work.shutdown();
        });
    if (!finished) {
        printErr("签到已中断\n");
        return interruptedStatus();
    }

    switch (run.start) {
    case OneClickStart::started:
        break;
    case OneClickStart::noAccount:
        return refuse(exitNothingToDo, "no_accounts");
    case OneClickStart::alreadyRunning:
    case OneClickStart::runElsewhere:
        return refuse(exitBusy, "another_run");
    case OneClickStart::cancelled:
        return refuse(exitFailed, "stopped");
    }

    const std::vector<AccountResult> results = run.collector.results(run.accounts, run.sessions, run.unlisted);
    const int status = signExitStatus(results);
    if (status == exitUnreachable)
        window->tell("无法连接到贴吧服务");
    if (!invocation.json) {
        printOut(formatTally(tallyOf(results)));
        if (const std::string entry = lastLogEntry(context.state); !entry.empty())
            printOut(entry);
    }
    // The run has released the data directory; a channel's failure is told
    // but never changes the status.
    const NotifyOutcome notified = notifyAfterSign(context, results);
    if (invocation.json)
        printOut(withNotified(formatResultJson(results, status), notified));
    if (invocation.notify) {
        if (const auto notice = problemNotice(results))
            (void)sendDesktopNotice(notice->title, notice->body);
    }
    return status;
}

} // namespace dovrane::cli
