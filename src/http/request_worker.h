#pragma once

#include "http/wait_hook.h"
#include "http/web_request.h"

#include <atomic>
#include <memory>

namespace dovrane {

// One request handed from fetchPage to its worker thread. Both hold it, so
// it lives until the later of the two lets go: an abandoned request is freed
// by its worker when the transfer has stopped.
struct PendingRequest {
    WebRequest request;
    std::atomic<bool> abandoned{false}; // the caller stopped waiting
    CompletionSignal finished; // set by the worker when request holds its results
};

// The worker thread's procedure: runs the request and signals its end.
void requestWorker(std::shared_ptr<PendingRequest> pending);

// The number of request worker threads that have not ended yet.
int runningRequestWorkers();

} // namespace dovrane
