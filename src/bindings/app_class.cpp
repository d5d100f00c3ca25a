// App: the application object, a ttk.Frame subclass made at import. Its
// state lives in the C++ AppCore hung off the instance as `_core`; every
// state value is a read-write attribute of the instance (a property on the
// class). Tk variables and widgets are ordinary instance attributes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <thread>

#include "base/stop.h"
#include "base/text.h"
#include "bindings/common.h"
#include "browser/launch.h"
#include "core/buildcfg.h"
#include "core/settings.h"
#include "core/version_check.h"
#include "platform/terminal.h"
#include "window/window.h"

using namespace pybind11::literals;

namespace tavix {

// Declared with the App's state; put together here, above every layer whose
// real implementation it picks.
Services Services::real() {
    // Each seam gets its real implementation, and the HTTP client carries buildcfg::client_name()
    // as its user agent.
    Services s;
    s.clock = std::make_shared<SystemClock>();
    s.random = std::make_shared<SystemRandom>();
    s.http = std::make_shared<CurlHttpClient>(buildcfg::client_name());
    s.console = std::make_shared<StdoutConsole>();
    s.ui = std::make_shared<UiQueue>();
    s.launcher = std::make_shared<browser::ChromeLauncher>();
    return s;
}

}  // namespace tavix

namespace tavix::py_bind {

namespace {

// The thread that builds the windows and runs the event loop.
std::thread::id gui_thread;

// Imported on every call. Python's module cache makes each import after the first a lookup.
py::object tkinter() { return py::module_::import("tkinter"); }

// kind names a tkinter.messagebox function such as showerror. The call does not return until the
// box is closed.
void show_box(const char* kind, const std::string& title, const std::string& text) {
    py::module_::import("tkinter.messagebox").attr(kind)(title, text);
}

// Construction step 11 and 12: ends the process (status 0) when the version
// file cannot be read or names another version.
void version_check(py::object self, AppCore& core) {
    std::optional<std::string> latest;
    {
        // The GIL is released during the network fetch, so other Python threads can run while this
        // thread waits. Python objects are touched only after the GIL is taken back.
        py::gil_scoped_release unlocked;
        latest = fetch_latest_version(*core.services.http);
    }
    auto end_process = [&](const std::string& text) {
        // The box is shown while the window still exists, and only then is the App destroyed and
        // raise_system_exit called.
        show_box("showerror", "Cảnh báo", text);
        self.attr("destroy")();
        raise_system_exit();
    };
    if (!latest) end_process(fetch_failed_message);
    // Both the fetched version and the built-in version become state values, readable later
    // through their properties.
    core.attrs.set("current_versions", *latest);
    core.attrs.set("versions", buildcfg::version);
    if (*latest != buildcfg::version) end_process(update_message(*latest));
}

void create_tk_vars(py::object self) {
    py::object tk = tkinter();
    // Each definition becomes a Tk variable attribute of the same name. Initial values are texts,
    // parsed with std::stoi or std::stod for the numeric kinds, and these throw on a text that is
    // not a number.
    for (const auto& def : AppCore::tk_vars()) {
        py::object var;
        switch (def.kind) {
            case TkVarDef::Kind::String: var = tk.attr("StringVar")("value"_a = def.initial); break;
            case TkVarDef::Kind::Int: var = tk.attr("IntVar")("value"_a = std::stoi(def.initial)); break;
            case TkVarDef::Kind::Double: var = tk.attr("DoubleVar")("value"_a = std::stod(def.initial)); break;
        }
        py::setattr(self, def.name, var);
    }
}

void app_init(py::object self, py::object /*parent: accepted, not used*/) {
    // Recorded first, so that drain_ui can later ignore calls from any other thread.
    gui_thread = std::this_thread::get_id();
    auto core = std::make_shared<AppCore>(Services::real());
    // The core is attached before Frame.__init__ runs, so the state properties, which read _core,
    // work from the first step on.
    py::setattr(self, "_core", py::cast(CoreHandle{core}));
    // 1: the frame on the default root window
    py::module_::import("tkinter.ttk").attr("Frame").attr("__init__")(self);
    // 2 to 4, and the plain lists of 6, 7 and 9
    core->init_state();
    // 5
    for (int i = 0; i < 3; ++i) {
        // Columns and rows 0 to 2 share any extra space equally.
        self.attr("columnconfigure")(i, "weight"_a = 1);
        self.attr("rowconfigure")(i, "weight"_a = 1);
    }
    // 7, 8, 10
    create_tk_vars(self);
    // 11, 12
    version_check(self, *core);
    // the worker's window changes reach the toolkit from the event loop
    py::setattr(self, "_ui_tick", py::cpp_function([self]() {
                    self.attr("after")(50, py::getattr(self, "_ui_tick"));  // first, so a failing change cannot end the ticks
                    drain_ui(self);
                }));
    // The first tick runs 50 ms after construction, and each tick schedules the next, so changes
    // are drained about every 50 ms while the event loop runs.
    self.attr("after")(50, py::getattr(self, "_ui_tick"));
    // 13
    self.attr("setup_widgets")();
}

void add_state_properties(py::object cls) {
    py::object property = py::module_::import("builtins").attr("property");
    for (const auto& name : AppCore::state_names()) {
        // Every state name gets a property whose getter converts the core's value to a Python
        // object and whose setter converts it back into the core.
        py::cpp_function getter([name](py::object self) { return to_py(core_of(self)->attrs.get(name)); });
        py::cpp_function setter([name](py::object self, py::object value) {
            core_of(self)->attrs.set(name, from_py(value));
        });
        py::setattr(cls, name.c_str(), property(getter, setter));
    }
    // The browser session: a ChromeWithPrefs, or None.
    py::cpp_function driver_get([](py::object self) -> py::object {
        auto session = core_of(self)->driver();
        if (!session) return py::none();
        py::object cached = py::getattr(self, "_driver_obj", py::none());
        // The wrapper is cached in _driver_obj and reused while it still wraps the core's current
        // session, so repeated reads give the same object. A new session gets a new wrapper.
        if (!cached.is_none() && unwrap_session(cached) == session) return cached;
        py::object obj = wrap_session(session);
        py::setattr(self, "_driver_obj", obj);
        return obj;
    });
    py::cpp_function driver_set([](py::object self, py::object value) {
        // None clears the core's session. Storing the given object as the cache lets the getter
        // hand back that same object.
        core_of(self)->set_driver(value.is_none() ? nullptr : unwrap_session(value));
        py::setattr(self, "_driver_obj", value);
    });
    py::setattr(cls, "driver", property(driver_get, driver_set));
}

}  // namespace

void drain_ui(py::handle self) {
    if (std::this_thread::get_id() != gui_thread) return;  // only the GUI thread touches Tk
    auto core = core_of(self);
    // Only a UiQueue sink holds changes to drain. With any other sink there is nothing to do.
    auto* queue = dynamic_cast<UiQueue*>(&core->ui.sink());
    if (!queue) return;
    // One at a time: a message box runs a nested event loop that may drain
    // again, and the order of the changes must hold.
    for (;;) {
        auto ops = queue->take_one();
        if (!ops) return;
        const UiOp& op = *ops;
        switch (op.kind) {
            case UiOp::Kind::SetVar:
                // op.name names a Tk variable attribute made by create_tk_vars, and op.text is set
                // on it.
                py::getattr(self, op.name.c_str()).attr("set")(op.text);
                break;
            case UiOp::Kind::TableClear: {
                py::object tv = py::getattr(self, "treeview");
                py::object children = tv.attr("get_children")();
                // Every row is deleted in one call. delete is called only when rows exist.
                if (py::len(children)) tv.attr("delete")(*children);
                break;
            }
            case UiOp::Kind::TableInsert:
                // Rows are appended at the top level, with op.text as the label and op.values as
                // the columns.
                py::getattr(self, "treeview").attr("insert")("", "end", "text"_a = op.text,
                                                              "values"_a = py::cast(op.values));
                break;
            case UiOp::Kind::TableSetRow: {
                py::object tv = py::getattr(self, "treeview");
                py::tuple children = tv.attr("get_children")();
                // An index past the current rows is ignored, so changing a row after a clear does
                // nothing.
                if (op.index < children.size())
                    tv.attr("item")(children[op.index], "text"_a = op.text, "values"_a = py::cast(op.values));
                break;
            }
            case UiOp::Kind::ErrorBox:
                // Here op.name is the box title, not an attribute name.
                show_box("showerror", op.name, op.text);
                break;
        }
    }
}

py::object make_app_class(py::module_& m) {
    // Registers the handle type so that a CoreHandle can be cast into the _core attribute.
    py::class_<CoreHandle>(m, "_AppCore");
    py::object frame = py::module_::import("tkinter.ttk").attr("Frame");
    // Calling type(name, bases, dict) makes App a real Python subclass of ttk.Frame. The
    // properties go on before the methods.
    py::object cls = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(
        "App", py::make_tuple(frame), py::dict("__module__"_a = "tavix"));
    add_state_properties(cls);

    add_method(cls, "__init__", &app_init, py::arg("parent"));
    add_method(cls, "simple_gui", [](py::object self) { simple_gui(self); });
    add_method(cls, "setup_widgets", [](py::object self) { setup_widgets(self); });
    add_method(cls, "all_children", [](py::object, py::object window) { return all_children(window); },
               py::arg("window"));
    add_run_methods(cls);
    add_work_methods(cls);
    add_method(cls, "default", [](py::object self) { default_settings(self); });
    add_method(cls, "load_cfg", [](py::object self) { load_cfg(self); });
    // spin_value is kept as a method that does nothing.
    add_method(cls, "spin_value", [](py::object) {});
    add_method(cls, "theme", [](py::object self) { theme(self); });
    add_method(cls, "set_value", [](py::object self, py::object data) { set_value(self, data); }, py::arg("data"));
    add_method(cls, "save_cfg", [](py::object self) { save_cfg(self); });
    add_method(cls, "save_file", [](py::object, std::string path, std::string data) { tavix::save_file(path, data); },
               py::arg("path"), py::arg("data"));
    add_method(cls, "load_file", [](py::object, std::string path) { return tavix::load_file(path); }, py::arg("path"));
    add_method(
        cls, "print_no_line",
        [](py::object self, py::object content) {
            // The content goes through str(), so any Python object can be printed.
            core_of(self)->print_no_line(py::str(content).cast<std::string>());
        },
        py::arg("content"));
    add_method(
        cls, "printcolor",
        [](py::object self, py::object content, std::string color) {
            core_of(self)->printcolor(py::str(content).cast<std::string>(), color);
        },
        py::arg("content"), py::arg("color") = std::string(color::yellow));
    add_method(cls, "title", [](py::object self) {
        core_of(self)->title();
        // The title change is drained at once when called on the GUI thread. On any other thread
        // it waits for the next tick.
        drain_ui(self);
    });
    add_method(cls, "key_listen", [](py::object self) {
        auto core = core_of(self);
        // The GIL is released while the core waits for a key, so other Python threads keep running
        // during the wait.
        py::gil_scoped_release unlocked;
        core->key_listen([] { return platform::read_key(); });
    });
    add_method(
        cls, "pause",
        [](py::object self, double delay) {
            auto core = core_of(self);
            // The pause runs without the GIL, and its default is 10.0.
            py::gil_scoped_release unlocked;
            core->pause(delay);
        },
        py::arg("delay") = 10.0);
    add_method(cls, "random_num", [](py::object self) { return core_of(self)->random_num(); });
    add_method(cls, "random_num_y", [](py::object) { return AppCore::random_num_y(); });
    add_method(cls, "has_numbers", [](py::object, std::string text) { return has_numbers(text); },
               py::arg("inputString"));
    return cls;
}

}  // namespace tavix::py_bind
