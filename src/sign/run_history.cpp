/*
 * Connects a run to the stored sign history: it opens and prunes the history, can drop tasks
 * already signed today, and then routes outcomes to a writer. The order is construction,
 * keepRemaining(), attach(), because attach() hands the open history over to the writer. A null
 * history_ means the run goes on unrecorded, and the later steps check for it. Once attached, the
 * sink in the context owns the writer, which is how the two free functions at the end find it
 * after the RunHistory object is gone.
 */
#include "sign/run_history.h"

#include "forum/sign_request.h"
#include "store/history_writer.h"
#include "store/sign_history.h"

#include <set>
#include <utility>

namespace dovrane {

namespace {

const char* originName(RunOrigin origin)
{
    return origin == RunOrigin::window ? "window" : "command line";
}

HistoryAttempt attemptOf(const SignOutcome& outcome, const ProgramClock& clock)
{
    HistoryAttempt attempt;
    attempt.atMillis = toUnixMillis(clock.at(outcome.finishedAt));
    // A default sentAt means that no request was sent, as for a skipped forum, and sentMillis then
    // keeps its initial value.
    if (outcome.sentAt != std::chrono::system_clock::time_point{})
        attempt.sentMillis = toUnixMillis(clock.at(outcome.sentAt));
    attempt.userName = outcome.userName;
    attempt.forumName = outcome.forumName;
    attempt.code = outcome.code;
    attempt.kind = outcome.resign ? AttemptKind::retry : AttemptKind::first;
    attempt.skipped = outcome.skipped;
    attempt.signedIn = countsAsSigned(outcome.code);
    attempt.elapsedMillis = outcome.elapsed.count();
    return attempt;
}

// A context's outcome sink once a run has kept its history: the caller's own
// sink first, then the writer of the latest run. The next run replaces the
// writer, which writes what it still holds and ends.
struct RecordingSink {
    SignOutcomeSink callers;
    std::shared_ptr<HistoryWriter> writer;
    ProgramClock clock;

    void operator()(const SignOutcome& outcome) const
    {
        if (callers)
            callers(outcome);
        if (writer)
            writer->add(attemptOf(outcome, clock));
    }
};

} // namespace

RunHistory::RunHistory(AppContext& context, const OneClickOptions& options)
    : context_(context)
    , options_(options)
{
    SignHistory::Opened opened = SignHistory::open(context.dataDir, SignHistory::Access::record);
    const HistoryConsequence unrecorded =
        options_.remainingOnly ? HistoryConsequence::signAllNotRecorded : HistoryConsequence::notRecorded;
    if (opened.problem) {
        // startAnew() comes before tell() because it fills in keptAside and startedAnew, which the
        // event then carries.
        const bool anew = startAnew(opened.problem);
        tell(opened.problem, unrecorded);
        if (!anew)
            return;
    } else {
        history_ = std::move(opened.history);
    }
    // This also runs on a history that was just started anew. If pruning fails and no replacement
    // opens, history_ ends up null.
    if (HistoryProblem problem = history_->prune(serviceDayOf(context.clock.now()))) {
        if (!startAnew(problem))
            history_.reset();
        tell(problem, unrecorded);
    }
}

bool RunHistory::startAnew(HistoryProblem& problem)
{
    if (problem.kind != HistoryProblem::Kind::damaged)
        return false;
    // The damaged history is closed before its data is moved aside.
    history_.reset();
    // keptAside may already be set when the problem arrives, and then nothing is moved a second
    // time. If it is still empty after the attempt, no new history is opened over the damaged one.
    if (problem.keptAside.empty())
        problem.keptAside = SignHistory::keepAside(context_.dataDir, problem.kind);
    if (problem.keptAside.empty())
        return false;
    SignHistory::Opened fresh = SignHistory::open(context_.dataDir, SignHistory::Access::record);
    if (fresh.problem)
        return false;
    history_ = std::move(fresh.history);
    problem.startedAnew = true;
    return true;
}

// Defined here because the header only declares SignHistory, and unique_ptr needs the complete
// type to delete it.
RunHistory::~RunHistory() = default;

void RunHistory::tell(const HistoryProblem& problem, HistoryConsequence consequence) const
{
    context_.events->historyTrouble(problem, consequence);
}

int RunHistory::keepRemaining(std::vector<SignTask>& tasks)
{
    if (!options_.remainingOnly || !history_)
        return 0;
    std::set<std::pair<std::string, std::string>> signedToday;
    if (HistoryProblem problem = history_->signedOn(serviceDayOf(context_.clock.now()), signedToday)) {
        // Better twice than not at all: everything is signed.
        if (!startAnew(problem))
            history_.reset();
        tell(problem, HistoryConsequence::signAll);
        return 0;
    }
    // The match is on account and forum together, so a forum signed today by one account stays in
    // the list for another.
    return static_cast<int>(std::erase_if(tasks, [&](const SignTask& task) {
        return signedToday.contains(std::pair(task.userName, task.forumName));
    }));
}

void RunHistory::attach(int taskTotal)
{
    std::shared_ptr<HistoryWriter> writer;
    if (history_) {
        std::int64_t run = 0;
        const std::string origin = originName(options_.origin);
        const std::int64_t started = toUnixMillis(context_.clock.now());
        const HistoryConsequence unrecorded =
            options_.remainingOnly ? HistoryConsequence::signAllNotRecorded : HistoryConsequence::notRecorded;
        HistoryProblem problem = history_->beginRun(origin, started, taskTotal, run);
        // The new history knows nothing of this run, so beginRun() is called again and the check
        // below judges that second result.
        if (problem && startAnew(problem)) {
            tell(problem, unrecorded);
            problem = history_->beginRun(origin, started, taskTotal, run);
        }
        if (problem) {
            history_.reset();
            tell(problem, unrecorded);
        } else {
            // A history found damaged while the run writes is replaced by a
            // new one that goes on with the same run.
            const std::filesystem::path dataDir = context_.dataDir;
            // The lambda holds copies of all it needs, since the writer can call it after this
            // object is gone. It returns null when no new history opens or the run cannot be
            // started in it.
            auto reopen = [dataDir, origin, started, taskTotal](std::int64_t& newRun) {
                SignHistory::Opened fresh = SignHistory::open(dataDir, SignHistory::Access::record);
                if (fresh.problem || fresh.history->beginRun(origin, started, taskTotal, newRun))
                    return std::unique_ptr<SignHistory>();
                return std::move(fresh.history);
            };
            writer = std::make_shared<HistoryWriter>(
                std::move(history_), run, context_.dataDir,
                [events = context_.events](const HistoryProblem& stopped) {
                    events->historyTrouble(stopped, HistoryConsequence::laterNotRecorded);
                },
                std::move(reopen));
        }
    }
    // No run is under way (this one has not started, the last one has
    // ended), so nothing reads the sink while it changes.
    if (auto* sink = context_.signOutcomes.target<RecordingSink>()) {
        // Updating the existing wrapper keeps the caller's sink one level down; wrapping it again
        // would feed the earlier run's writer too. The writer may be null here, which stops
        // recording without losing the caller's sink.
        sink->writer = std::move(writer);
        sink->clock = context_.clock;
    } else {
        context_.signOutcomes = RecordingSink{std::move(context_.signOutcomes), std::move(writer), context_.clock};
    }
}

void recordRunOutcome(AppContext& context, const std::string& outcome)
{
    // Does nothing when no run has attached a sink or the last one had no usable history.
    if (auto* sink = context.signOutcomes.target<RecordingSink>(); sink && sink->writer)
        sink->writer->setOutcome(outcome);
}

void flushRunHistory(AppContext& context)
{
    if (auto* sink = context.signOutcomes.target<RecordingSink>(); sink && sink->writer)
        sink->writer->flush();
}

} // namespace dovrane
