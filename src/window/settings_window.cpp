// The window side of the settings: which field serves which slot, and the
// App methods that move the settings list between the window, the worker
// attributes and "Settings.json".
#include <pybind11/pybind11.h>

#include "base/errors.h"
#include "core/settings.h"
#include "platform/files.h"
#include "pyhost/host.h"
#include "window/window.h"

namespace tavix::py_bind {

namespace {

enum class Field { Switch, Spin, Menu, Entry, EntryVar };

struct SlotField {
    Field kind;
    const char* widget;    // spin box or entry widget (read on save)
    const char* variable;  // Tk variable (written on load; read on save unless an entry widget is named)
};

// Slot by slot, the field of the window that holds it.
const SlotField slot_fields[24] = {
    {Field::Switch, nullptr, "hide_chrome_value"},
    {Field::Switch, nullptr, "react_check_value"},
    {Field::Switch, nullptr, "follow_check_value"},
    {Field::Switch, nullptr, "react_double_click_value"},
    {Field::Entry, "execute_path", "exe_path_value"},
    {Field::Spin, "min_run_bot", nullptr},
    {Field::Spin, "max_run_bot", nullptr},
    {Field::Menu, nullptr, "var_4"},
    {Field::Menu, nullptr, "claim_xu"},
    {Field::Spin, "fake_check", nullptr},
    {Field::Spin, "run_before_num", nullptr},
    {Field::Switch, nullptr, "run_sw_value"},
    {Field::Spin, "min_run", nullptr},
    {Field::Spin, "max_run", nullptr},
    {Field::Spin, "follow_cache", nullptr},
    {Field::Spin, "react_cache", nullptr},
    {Field::Menu, nullptr, "server_var"},
    {Field::Entry, "tds_usern", "tds_username_var"},
    {Field::Entry, "tds_password", "tds_password_var"},
    {Field::EntryVar, nullptr, "id_tiktok_var"},
    {Field::EntryVar, nullptr, "token_api_var"},
    {Field::Menu, nullptr, "api_var"},
    {Field::Menu, nullptr, "mode_var"},
    {Field::Switch, nullptr, "simple_g_val"},
};

// The window's fields as the settings copy reads them, each at the moment it is read.
class WindowFields : public tavix::SettingsFields {
public:
    explicit WindowFields(py::handle self) : self_(self) {}

    // A variable that holds no number fails in Tk; the save names the field.
    long long switch_value(int slot) override {
        try {
            return py::getattr(self_, slot_fields[slot].variable).attr("get")().cast<long long>();
        } catch (py::error_already_set& e) {
            if (!e.matches(py::module_::import("tkinter").attr("TclError"))) throw;
            throw tavix::ValueError(py::str(e.value()).cast<std::string>());
        }
    }

    std::string field_text(int slot) override {
        const SlotField& f = slot_fields[slot];
        if (f.kind == Field::Switch) return std::to_string(switch_value(slot));
        py::object source = f.widget ? py::getattr(self_, f.widget) : py::getattr(self_, f.variable);
        return py::str(source.attr("get")()).cast<std::string>();
    }

private:
    py::handle self_;
};

}  // namespace

void set_value(py::handle self, py::handle data) {
    for (int slot = 0; slot < 24; ++slot) {
        py::object value = data[py::int_(slot)];
        const SlotField& f = slot_fields[slot];
        if (f.kind == Field::Spin) {
            py::object spin = py::getattr(self, f.widget);
            spin.attr("delete")(0, "end");
            spin.attr("insert")(0, value);
        } else {
            py::getattr(self, f.variable).attr("set")(value);
        }
    }
    tavix::set_value_tunables(*core_of(self));
}

void default_settings(py::handle self) { set_value(self, py::getattr(self, "default_value")); }

void load_cfg(py::handle self) {
    json list = tavix::load_cfg_data(*core_of(self));
    set_value(self, to_py(list));
}

void save_cfg(py::handle self) {
    WindowFields fields(self);
    tavix::save_cfg(*core_of(self), fields);
}

void load_settings_at_start(py::handle self) {
    try {
        load_cfg(self);
    } catch (const std::exception& e) {
        // A broken file must not keep the program from starting: the window
        // keeps the defaults, and the file stays as it is until the next save.
        default_settings(self);
        std::string path = platform::join(platform::working_folder(), settings_file_name);
        py::module_::import("tkinter.messagebox")
            .attr("showerror")("Lỗi", "Không đọc được " + path + ": " + std::string(e.what()) +
                                          "\nĐang dùng cấu hình mặc định.");
    }
}

}  // namespace tavix::py_bind
