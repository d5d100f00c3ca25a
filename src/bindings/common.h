// Shared pieces of the module's Python-facing side.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "core/app_core.h"
#include "pyhost/host.h"

namespace tavix::py_bind {

namespace py = pybind11;

// A browser session as a ChromeWithPrefs object, and back.
py::object wrap_session(const browser::SessionPtr& session);
browser::SessionPtr unwrap_session(py::handle obj);

// Raises the runtime's SystemExit with no argument.
[[noreturn]] void raise_system_exit();

// Applies every queued window change of the App on the GUI thread, in order.
void drain_ui(py::handle self);

// Class builders, called at import in this order.
py::object make_thread_class(py::module_& m);
py::object make_chrome_class(py::module_& m);
py::object make_app_class(py::module_& m);
// The App methods of Run/Stop, the worker target and profile removal.
void add_run_methods(py::object cls);
// The App methods of the browser, the job lists and the jobs.
void add_work_methods(py::object cls);


// Adds a method to a class made at run time. (The binding library takes a
// function named "__init__" for a constructor of its own classes, so
// initialisers are bound under another internal name.)
template <class F, class... Extra>
void add_method(py::handle cls, const char* name, F&& f, const Extra&... extra) {
    const char* internal = std::string_view(name) == "__init__" ? "__init_instance__" : name;
    py::setattr(cls, name, py::cpp_function(std::forward<F>(f), py::name(internal), py::is_method(cls), extra...));
}

}  // namespace tavix::py_bind
