#pragma once

#include "commands/command_queue.h"
#include "sign/sign_run.h"

namespace dovrane {

// Every thread the core starts, in one owner: the sign run and the command
// queue. The window program and the command line each own one. Going away
// (or shutdown()) stops what runs and joins, the queue before the run it may
// be starting, in reverse order of creation.
struct ProgramWork {
    SignRunner signRuns;
    CommandQueue commands;
    // Notices sent after a window's run, one after the other, beside the
    // commands so that a slow channel holds none of them up.
    CommandQueue notices;

    ~ProgramWork() { shutdown(); }

    void shutdown()
    {
        signRuns.cancel();
        commands.shutdown();
        // A run the last command started before it saw the stop.
        signRuns.cancel();
        signRuns.wait();
        // The last run has told its end: nothing more is queued.
        notices.shutdown();
    }
};

} // namespace dovrane
