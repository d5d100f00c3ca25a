// The worker: the target of the worker thread that Run starts. It logs the
// browser in to the video site, sets up the coin-service account, and then
// does job after job, reporting and claiming coins, until a Stop ends it.
#pragma once

#include "core/app_core.h"

namespace tavix::engine {

// Runs until the worker ends by itself or a Stop ends it (StopSignal).
void main2(AppCore& app);

// The values of one run of the worker: they survive passes and recoveries
// and start afresh at the next Run.
struct RunValues {
    json task_list = json::object();  // the job list being worked through
    json raw_add = 0;                 // coins credited by the last claim
    long long job_claimed = 0;        // jobs paid in this run
    bool is_claim = false;            // the current job's claim step produced a result
};

// The stretches of main2, for the tests. start_up is false when the worker
// must end before the job loop.
bool start_up(AppCore& app);
// One pass of the job loop; ordinary errors leave it.
void job_pass(AppCore& app, RunValues& run);
// The endless job loop with its error handling and recovery.
void job_loop(AppCore& app, RunValues& run);
// After a job, in the first tab: a new empty tab by page script, the used tab
// closed, and the first tab taken for the next job.
void replace_used_tab(AppCore& app);

// Ends the worker at once, past every handler of the job loop (a refused
// password on the service's web login). Not an ordinary error.
struct WorkerExit {};

}  // namespace tavix::engine
