// thread_with_trace: a threading.Thread whose kill() ends it at its next
// check point. A target written for the runtime is stopped by the trace hook
// at its next traced line; the C++ worker observes the same kill through the
// stop token that the thread binds while its run routine runs. `killed` is
// that token's flag itself, so setting it from Python stops both.
#include <pybind11/pybind11.h>

using namespace pybind11::literals;

#include "base/stop.h"
#include "bindings/common.h"

namespace tavix::py_bind {

namespace {

struct TokenHandle {
    std::shared_ptr<StopToken> token = std::make_shared<StopToken>();
};

std::shared_ptr<StopToken> token_of(py::handle self) {
    return py::getattr(self, "_stop_token").cast<TokenHandle&>().token;
}

}  // namespace

py::object make_thread_class(py::module_& m) {
    py::class_<TokenHandle>(m, "_StopToken").def(py::init<>());

    py::object threading = py::module_::import("threading");
    py::object base = threading.attr("Thread");
    py::object cls = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(
        "thread_with_trace", py::make_tuple(base), py::dict("__module__"_a = "tavix"));

    py::cpp_function killed_get([](py::object self) { return token_of(self)->requested(); });
    py::cpp_function killed_set([](py::object self, bool killed) {
        if (killed)
            token_of(self)->request();
        else
            token_of(self)->clear();
    });
    py::setattr(cls, "killed", py::module_::import("builtins").attr("property")(killed_get, killed_set));

    add_method(cls, "__init__", [base](py::object self, py::args args, py::kwargs kwargs) {
        base.attr("__init__")(self, *args, **kwargs);
        py::setattr(self, "_stop_token", py::cast(TokenHandle{}));
        py::setattr(self, "killed", py::bool_(false));
    });
    add_method(cls, "start", [base](py::object self) {
        py::setattr(self, "_thread_with_trace__run_backup", py::getattr(self, "run"));
        py::setattr(self, "run", py::getattr(self, "_thread_with_trace__run"));
        base.attr("start")(self);
    });
    add_method(cls, "_thread_with_trace__run", [](py::object self) {
        py::module_::import("sys").attr("settrace")(py::getattr(self, "globaltrace"));
        StopScope scope(token_of(self));
        py::getattr(self, "_thread_with_trace__run_backup")();
        py::setattr(self, "run", py::getattr(self, "_thread_with_trace__run_backup"));
    });
    add_method(
        cls, "globaltrace",
        [](py::object self, py::object, py::str event, py::object) -> py::object {
            if (event.cast<std::string>() == "call") return py::getattr(self, "localtrace");
            return py::none();
        },
        py::arg("frame"), py::arg("event"), py::arg("arg"));
    add_method(
        cls, "localtrace",
        [](py::object self, py::object, py::str event, py::object) -> py::object {
            if (token_of(self)->requested() && event.cast<std::string>() == "line") raise_system_exit();
            return py::getattr(self, "localtrace");
        },
        py::arg("frame"), py::arg("event"), py::arg("arg"));
    add_method(cls, "kill", [](py::object self) { token_of(self)->request(); });
    return cls;
}

void raise_system_exit() {
    PyErr_SetNone(PyExc_SystemExit);
    throw py::error_already_set();
}

}  // namespace tavix::py_bind
