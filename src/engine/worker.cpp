#include "engine/worker.h"

namespace tavix::engine {

void main2(AppCore& app) {
    app.attrs.set("program_state", true);
}

}  // namespace tavix::engine
