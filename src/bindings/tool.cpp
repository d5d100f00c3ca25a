// The module `tavix`. Importing it binds the libraries it uses (a missing one
// fails the import) and defines three classes, in this order:
// thread_with_trace, ChromeWithPrefs and App. Nothing else runs at import.
#include <Python.h>

#include "base/errors.h"
#include "base/stop.h"
#include "bindings/common.h"
#include "browser/launch.h"

namespace py = pybind11;
using namespace tavix;

namespace {

PyObject* runtime_error_type(const std::string& kind) {
    if (kind == "KeyError") return PyExc_KeyError;
    if (kind == "ValueError" || kind == "JSONDecodeError") return PyExc_ValueError;
    if (kind == "TypeError") return PyExc_TypeError;
    if (kind == "IndexError") return PyExc_IndexError;
    if (kind == "OSError") return PyExc_OSError;
    if (kind == "ConnectionError") return PyExc_ConnectionError;
    if (kind == "AttributeError") return PyExc_AttributeError;
    if (kind == "TimeoutException") return PyExc_TimeoutError;
    return PyExc_RuntimeError;
}

}  // namespace

PYBIND11_MODULE(tavix, m) {
    m.doc() = "Coin-exchange job bot: the App window, its worker thread and its browser session.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const StopSignal&) {
            PyErr_SetNone(PyExc_SystemExit);
        } catch (const Error& e) {
            PyErr_SetString(runtime_error_type(e.kind()), e.what());
        }
    });
    for (const char* library : {"threading", "tkinter.ttk", "tkinter.messagebox", "sv_ttk"})
        py::module_::import(library);
    m.attr("thread_with_trace") = py_bind::make_thread_class(m);
    m.attr("ChromeWithPrefs") = py_bind::make_chrome_class(m);
    m.attr("App") = py_bind::make_app_class(m);
    // No browser outlives the program.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        py::gil_scoped_release unlocked;
        browser::quit_all_sessions();
    }));
}
