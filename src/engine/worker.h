// The worker: the target of the worker thread that Run starts.
#pragma once

#include "core/app_core.h"

namespace tavix::engine {

// Runs until the worker ends by itself or a Stop ends it (StopSignal).
void main2(AppCore& app);

}  // namespace tavix::engine
