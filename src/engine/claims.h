// The claim steps of the job cycle, per coin service. Each runs for a job
// that passed the claim test and leaves its outcome in the run values
// (`is_claim`, `raw_add`) and on the App (`cache`, `balance`, `lastadd`,
// the status line and the cache label).
#pragma once

#include "engine/worker.h"

namespace tavix::engine {

// TDS: the report (or, in comment mode, the claim id), the claim gate, and
// the claim through the API or the web page as `claim_mode` says.
void tds_claim_step(AppCore& app, RunValues& run, const json& ids);
// TDS: the claim on the service's web page, in the job browser.
void tds_web_claim(AppCore& app, RunValues& run);
// TTC: the comment claim, or the follow or like batch step.
void ttc_claim_step(AppCore& app, RunValues& run, const json& ids);

// Small shared helpers of the worker.
void set_status(AppCore& app, const std::string& text);
// a + b with the host runtime's number rules (int + int stays int).
json add_numbers(const json& a, const json& b);
// A number for arithmetic; a TypeError for anything else.
double as_number(const json& v, const char* what);

}  // namespace tavix::engine
