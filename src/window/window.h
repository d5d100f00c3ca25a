// The control window and the window side of the settings (the App methods
// that run on the GUI thread and touch Tk).
#pragma once

#include <pybind11/pybind11.h>

namespace tavix::py_bind {

namespace py = pybind11;

// Builds the whole window, then loads the stored settings into it.
void setup_widgets(py::handle self);
void theme(py::handle self);
void simple_gui(py::handle self);
py::list all_children(py::handle window);

// Settings between the window, the worker attributes and "Settings.json".
void set_value(py::handle self, py::handle data);
void default_settings(py::handle self);
void load_cfg(py::handle self);
void save_cfg(py::handle self);
// The load at the end of the window build: a file that cannot be read as
// settings leaves the defaults in the window and says so in an error box.
void load_settings_at_start(py::handle self);

}  // namespace tavix::py_bind
