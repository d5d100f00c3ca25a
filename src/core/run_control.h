// The job kind and its parameter set, chosen at a start, and profile removal.
#pragma once

#include "core/app_core.h"

namespace tavix {

void setup_like(AppCore& app);
void setup_follow(AppCore& app);
void setup_comment(AppCore& app);

// Start step 2: `mode` and its parameter set from `modes`. Fails with an
// AttributeError when no settings copy has set `modes` yet. True for the
// comment kind (the start then shows its notice first).
bool choose_job_kind(AppCore& app);

// The profile folder under the working folder; removed with everything in it
// when it exists. True when it was removed.
bool remove_profile(AppCore& app);

}  // namespace tavix
