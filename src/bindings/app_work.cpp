// The App methods of the worker's work (browser start, page helpers, job
// lists and the three jobs), for the host runtime. Each releases the
// runtime's lock while it waits on the browser, a service or a sleep.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "actions/actions.h"
#include "bindings/common.h"
#include "browser/app/chrome.h"
#include "browser/app/page_helpers.h"
#include "engine/job_lists.h"

namespace tavix::py_bind {

namespace {

// Runs f on the App's core without the runtime's lock.
template <class F>
auto unlocked(py::handle self, F&& f) {
    auto core = core_of(self);
    py::gil_scoped_release release;
    return f(*core);
}

py::object result_list(const actions::ActionResult& r) { return py::cast(std::vector<py::object>{py::bool_(r.first), py::str(r.second)}); }

}  // namespace

void add_work_methods(py::object cls) {
    add_method(
        cls, "chrome",
        [](py::object self, bool headless) {
            return wrap_session(unlocked(self, [&](AppCore& c) { return browser::chrome(c, headless); }));
        },
        py::arg("headless") = false);
    add_method(
        cls, "ucselenium",
        [](py::object self, std::string dir, std::optional<std::string> user_agent, bool headless) {
            return wrap_session(
                unlocked(self, [&](AppCore& c) { return browser::ucselenium(c, dir, user_agent, headless); }));
        },
        py::arg("dir"), py::arg("user_agent") = py::none(), py::arg("headless") = false);
    add_method(cls, "pagetimeout", [](py::object self) {
        return to_py(unlocked(self, [](AppCore& c) { return browser::pagetimeout(c); }));
    });
    add_method(
        cls, "rmtimeout",
        [](py::object self, py::object scriptidi) {
            json reply = from_py(scriptidi);
            unlocked(self, [&](AppCore& c) { browser::rmtimeout(c, reply); });
        },
        py::arg("scriptidi"));
    add_method(
        cls, "wait_until_element_found",
        [](py::object self, py::object driver, std::string xpath) {
            auto session = unwrap_session(driver);
            return unlocked(self, [&](AppCore& c) { return browser::wait_until_element_found(c, *session, xpath); });
        },
        py::arg("driver"), py::arg("xpath"));
    add_method(
        cls, "click_button",
        [](py::object self, std::string xpath, double sleep) {
            return unlocked(self, [&](AppCore& c) { return browser::click_button(c, xpath, sleep); });
        },
        py::arg("xpath"), py::arg("sleep") = 1.0);
    add_method(
        cls, "hairlines_fix",
        [](py::object self, py::object) { unlocked(self, [](AppCore& c) { browser::hairlines_fix(c); }); },
        py::arg("driver"));
    add_method(
        cls, "reaction",
        [](py::object self, std::string link) {
            return result_list(unlocked(self, [&](AppCore& c) { return actions::reaction(c, link); }));
        },
        py::arg("link"));
    add_method(
        cls, "follow",
        [](py::object self, std::string link) {
            return result_list(unlocked(self, [&](AppCore& c) { return actions::follow(c, link); }));
        },
        py::arg("link"));
    add_method(
        cls, "comment",
        [](py::object self, std::string link, py::object infor) {
            json content = from_py(infor);
            return result_list(unlocked(self, [&](AppCore& c) { return actions::comment(c, link, content); }));
        },
        py::arg("link"), py::arg("infor"));
    add_method(cls, "get_task", [](py::object self) {
        return to_py(unlocked(self, [](AppCore& c) { return engine::get_task(c); }));
    });
    add_method(
        cls, "task_len",
        [](py::object self, py::object task) {
            json t = from_py(task);
            return unlocked(self, [&](AppCore& c) { return engine::task_len(c, t); });
        },
        py::arg("task"));
    add_method(
        cls, "task_filter",
        [](py::object self, py::object task, long long index) {
            json t = from_py(task);
            return to_py(unlocked(self, [&](AppCore& c) { return engine::task_filter(c, t, index); }));
        },
        py::arg("task"), py::arg("index"));
}

}  // namespace tavix::py_bind
