// The job lists of the current job kind: fetching one from the chosen coin
// service, counting its jobs, and turning one job into a JobEntry. They read
// `api` (0 TDS, otherwise TTC), `mode`, `tiktok_server`, and for the requests
// `token` or `headers`. Nothing is caught here: a failed request, a body that
// is not JSON, a missing key or an index past the end reaches the caller.
#pragma once

#include "core/app_core.h"
#include "core/attrs.h"

namespace tavix::engine {

// [id, link, comment]: the id as the service gave it (number or text), the
// address to open, and the comment content (none except for comment jobs).
using JobEntry = json;

// True when `api` selects TDS.
bool uses_tds(const AppCore& app);

// The parsed job-list reply of the current kind (`mode`).
json get_task(AppCore& app);
// The number of jobs in a job-list reply (0 for a countdown reply or a TDS
// list of another kind).
long long task_len(AppCore& app, const json& task);
// The JobEntry of job number `index` (from 0) of a job-list reply.
JobEntry task_filter(AppCore& app, const json& task, long long index);

}  // namespace tavix::engine
