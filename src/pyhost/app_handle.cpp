/*
 * Gets the shared AppCore from the CoreHandle in a Python object's `_core` attribute.
 */
#include "pyhost/host.h"

namespace tavix::py_bind {

std::shared_ptr<AppCore> core_of(py::handle self) {
    return py::getattr(self, "_core").cast<CoreHandle&>().core;
}

}  // namespace tavix::py_bind
