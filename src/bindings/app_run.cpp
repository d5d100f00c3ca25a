// Run/Stop, the worker target and profile removal: the App methods of the
// worker thread's life.
#include <pybind11/pybind11.h>

#include "base/stop.h"
#include "bindings/common.h"
#include "browser/app/chrome.h"
#include "browser/session.h"
#include "core/run_control.h"
#include "engine/worker.h"
#include "window/window.h"

using namespace pybind11::literals;

namespace tavix::py_bind {

namespace {

void set_status(py::handle self, const std::string& text) {
    core_of(self)->ui.set_var("state", text);
    drain_ui(self);
}

void start(py::object self, AppCore& core) {
    save_cfg(self);                         // 1
    if (choose_job_kind(core))              // 2
        py::module_::import("tkinter.messagebox")
            .attr("showwarning")("Thông tin",
                                 "Tính năng comment chỉ hoạt đông khi ở chế độ ẩn chrome hoặc chrome ở chế độ full "
                                 "màn hình");  // 3
    core.attrs.set("stop_state", false);    // 4
    set_status(self, "Trạng thái: Đang khởi động");  // 5
    py::object thread = py::module_::import("tavix").attr("thread_with_trace")(
        "target"_a = py::getattr(self, "main2"), "daemon"_a = true);  // 6
    py::setattr(self, "t", thread);
    thread.attr("start")();
}

void stop(py::object self, AppCore& core) {
    set_status(self, "Trạng thái: Đã dừng");  // 1
    core.attrs.set("program_state", false);  // 2
    py::getattr(self, "t").attr("kill")();   // 3
    {
        py::gil_scoped_release unlocked;
        browser::quit_browser_and_stop(core);         // 4, 5
    }
    py::setattr(self, "_driver_obj", py::none());
}

}  // namespace

void add_run_methods(py::object cls) {
    add_method(cls, "run", [](py::object self) {
        auto core = core_of(self);
        if (core->attrs.flag("stop_state"))
            start(self, *core);
        else
            stop(self, *core);
    });
    add_method(cls, "rmprofile", [](py::object self) {
        if (remove_profile(*core_of(self))) set_status(self, "Trạng thái: Đã xoá profile");
    });
    add_method(cls, "setup_like", [](py::object self) { setup_like(*core_of(self)); });
    add_method(cls, "setup_follow", [](py::object self) { setup_follow(*core_of(self)); });
    add_method(cls, "setup_comment", [](py::object self) { setup_comment(*core_of(self)); });
    add_method(cls, "main2", [](py::object self) {
        auto core = core_of(self);
        py::gil_scoped_release unlocked;
        try {
            engine::main2(*core);
        } catch (const StopSignal&) {
            // a Stop ends the worker silently
        }
    });
}

}  // namespace tavix::py_bind
