// The control window: the App frame's notebook with its "Menu" and
// "Settings" tabs.
#include <pybind11/pybind11.h>

#include "bindings/common.h"
#include "core/buildcfg.h"

using namespace pybind11::literals;

namespace tavix::py_bind {

namespace {

py::object ttk() { return py::module_::import("tkinter.ttk"); }

py::tuple pair(int a, int b) { return py::make_tuple(a, b); }

// A label bound to a variable of the App, placed in column 0 over two columns.
void status_label(py::object self, py::object parent, const char* var, int row) {
    py::object v = py::getattr(self, var);
    py::object label = ttk().attr("Label")(parent, "text"_a = v.attr("get")(), "textvariable"_a = v,
                                           "justify"_a = "left", "font"_a = py::make_tuple("-size", 10));
    py::setattr(self, "label", label);
    label.attr("grid")("row"_a = row, "column"_a = 0, "columnspan"_a = 2, "pady"_a = 8);
}

}  // namespace

void setup_widgets(py::handle h) {
    py::object self = py::reinterpret_borrow<py::object>(h);
    py::object notebook = ttk().attr("Notebook")(self);
    py::setattr(self, "notebook", notebook);
    notebook.attr("pack")("fill"_a = "both", "expand"_a = false);
    py::object tab_2 = ttk().attr("Frame")(notebook);
    py::setattr(self, "tab_2", tab_2);
    notebook.attr("add")(tab_2, "text"_a = "Menu");
    py::object tab_1 = ttk().attr("Frame")(notebook);
    py::setattr(self, "tab_1", tab_1);
    notebook.attr("add")(tab_1, "text"_a = "Settings");

    py::object frame9 = ttk().attr("LabelFrame")(tab_2, "text"_a = "Another value", "padding"_a = pair(20, 10));
    py::setattr(self, "check_frame9", frame9);
    frame9.attr("grid")("row"_a = 3, "column"_a = 1, "padx"_a = pair(5, 5), "pady"_a = pair(0, 20), "sticky"_a = "nsew");
    py::object version = ttk().attr("Label")(frame9, "text"_a = std::string("Version: ") + buildcfg::version,
                                             "justify"_a = "left", "font"_a = py::make_tuple("-size", 10));
    py::setattr(self, "label", version);
    version.attr("grid")("row"_a = 3, "column"_a = 0, "columnspan"_a = 2, "pady"_a = 8);
    status_label(self, frame9, "tik_usern", 4);
    status_label(self, frame9, "provider_usern", 5);

    py::object frame8 = ttk().attr("LabelFrame")(tab_2, "text"_a = "Hmm", "padding"_a = pair(20, 10));
    py::setattr(self, "check_frame8", frame8);
    frame8.attr("grid")("row"_a = 3, "column"_a = 0, "padx"_a = pair(5, 5), "pady"_a = pair(0, 20), "sticky"_a = "nsew");
    const char* vars[] = {"state", "balance_acc", "add_xu", "done_job", "claimed_job", "cache_var", "rate_text_var"};
    for (int row = 0; row < 7; ++row) status_label(self, frame8, vars[row], row);

    // The fixed tunables that loading the settings sets.
    auto core = core_of(self);
    core->attrs.set("pause_claim", 5);
    core->attrs.set("timeout", 20);
    core->attrs.set("chromeversion", 100);
}

}  // namespace tavix::py_bind
