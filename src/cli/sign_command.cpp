#include "commands/program_work.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/console_presenter.h"
#include "cli/desktop_notice.h"
#include "cli/interrupt.h"
#include "cli/notify_channels.h"
#include "cli/session_texts.h"
#include "commands/session_checks.h"
#include "cli/sign_results.h"
#include "cli/terminal_text.h"
#include "sign/sign_run.h"

#include <chrono>
#include <optional>

#include <unistd.h>

namespace dovrane::cli {
namespace {

// A command of the queue, as the window's one-click is: the session checks,
// then the listing, which starts the run.
OneClickStart checkSessionsAndSign(const AppContextPtr& context, ConsolePresenter& console, SignRunner& runner,
                                   bool remainingOnly, std::optional<int> timeLimitMinutes)
{
    std::vector<SessionReport> sessions = checkSessions(context->endpoints, copyAccounts(context->state));
    for (const SessionReport& session : sessions) {
        if (const std::string problem = loginProblemText(session.userName, session.status, session.lockReason); !problem.empty())
            console.tell(problem);
    }
    OneClickOptions options{RunOrigin::commandLine, remainingOnly, std::move(sessions)};
    if (timeLimitMinutes)
        options.timeLimit = std::chrono::minutes(*timeLimitMinutes);
    return runOneClickSign(context, runner, options);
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
    auto console = std::make_shared<ConsolePresenter>(::isatty(STDERR_FILENO) == 1, !invocation.json);
    // With --json every ending prints one object, a refused run too.
    const auto refuse = [&](int status, const char* reason) {
        if (invocation.json)
            printOut(formatRefusedJson(status, reason));
        return status;
    };
    const AppContextPtr context = openDataDir(invocation, console, DataFiles::startup);
    if (!context)
        return refuse(exitNothingToDo, "unusable_files");

    installInterruptHandlers();
    ProgramWork work;
    OneClickStart start = OneClickStart::noAccount;
    const bool finished = runInterruptibly(
        [&] {
            work.commands.submit(
                [&] {
                    start = checkSessionsAndSign(context, *console, work.signRuns, invocation.remaining,
                                                 invocation.timeLimitMinutes);
                });
            work.commands.waitUntilIdle();
            work.signRuns.wait();
        },
        [&] {
            console->silence();
            work.shutdown();
        });
    if (!finished) {
        printErr("签到已中断\n");
        // However the run ends, --json prints one object: what was done
        // until the stop, or nothing when the run had not started.
        if (invocation.json) {
            const std::optional<RunOutcome> partial = console->outcome();
            printOut(partial ? formatResultJson(*partial, interruptedStatus())
                             : formatInterruptedJson(interruptedStatus()));
        }
        return interruptedStatus();
    }

    switch (start) {
    case OneClickStart::started:
        break;
    case OneClickStart::noAccount:
        return refuse(exitNothingToDo, "no_accounts");
    case OneClickStart::alreadyRunning:
    case OneClickStart::runElsewhere:
        return refuse(exitBusy, "another_run");
    case OneClickStart::cancelled:
        return refuse(exitFailed, "stopped");
    case OneClickStart::skipListUnreadable:
        return refuse(exitNothingToDo, "unusable_files");
    }

    const std::optional<RunOutcome> outcome = console->outcome();
    if (!outcome)
        return refuse(exitFailed, "stopped");
    const int status = signExitStatus(*outcome);
    if (status == exitUnreachable)
        console->tell("无法连接到贴吧服务");
    if (!invocation.json) {
        printOut(formatTally(outcome->tally()));
        printOut(formatShortfalls(*outcome));
        if (const std::string entry = lastLogEntry(context->state); !entry.empty())
            printOut(entry);
    }
    // The run has released the data directory; a channel's failure is told
    // but never changes the status.
    const NotifyOutcome notified = notifyAfterSign(*context, *outcome);
    if (invocation.json)
        printOut(withNotified(formatResultJson(*outcome, status), notified));
    if (invocation.notify) {
        if (const auto notice = problemNotice(*outcome))
            (void)sendDesktopNotice(notice->title, notice->body);
    }
    return status;
}

} // namespace dovrane::cli
