// What the control window and the module's classes share on the host
// runtime's side: values to and from the runtime's objects, and the C++ side
// of an App instance.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "core/app_core.h"

namespace tavix::py_bind {

namespace py = pybind11;

// JSON values to the runtime's objects and back (bool, int, float, str, None, list, dict).
py::object to_py(const json& v);
json from_py(py::handle o);

// What an App instance holds as `_core`: its C++ side.
struct CoreHandle {
    std::shared_ptr<AppCore> core;
};

// The C++ side of an App instance.
std::shared_ptr<AppCore> core_of(py::handle self);

}  // namespace tavix::py_bind
