// The control window: the App frame's notebook with its "Menu" and
// "Settings" tabs, every settings field, the status and statistics labels,
// the job table, and the theme button.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/buildcfg.h"
#include "window/window.h"

using namespace pybind11::literals;

namespace tavix::py_bind {

namespace {

// Python caches imported modules, so each call after the first returns the same tkinter.ttk module
// without reloading it.
py::object ttk() { return py::module_::import("tkinter.ttk"); }
py::tuple pair(int a, int b) { return py::make_tuple(a, b); }
// A Tk font description that gives only a size, so every label keeps the theme's default family.
py::tuple font() { return py::make_tuple("-size", 10); }

// Every label of the window: left-justified, the default family at size 10.
// A label bound to a variable shows it; its fixed text is the variable's initial value.
py::object make_label(py::object self, py::object parent, const std::string& text, const char* var = nullptr) {
    // A bound label shows the variable's value and follows its later changes. `text` is also
    // passed so the label has content when the variable starts empty.
    py::object label;
    if (var)
        label = ttk().attr("Label")(parent, "text"_a = text, "textvariable"_a = py::getattr(self, var),
                                    "justify"_a = "left", "font"_a = font());
    else
        label = ttk().attr("Label")(parent, "text"_a = text, "justify"_a = "left", "font"_a = font());
    // Each new label overwrites `self.label`, so that attribute names only the most recent one.
    // Earlier labels stay alive as children of their frames.
    py::setattr(self, "label", label);
    return label;
}

// A label in column 0 over two columns.
void row_label(py::object self, py::object parent, const std::string& text, int row, int pady) {
    make_label(self, parent, text).attr("grid")("row"_a = row, "column"_a = 0, "columnspan"_a = 2, "pady"_a = pady);
}

// The label's starting text is the variable's current value, read once here. After that, the
// `textvariable` binding keeps it current.
void var_label(py::object self, py::object parent, const char* var, int row) {
    std::string text = py::str(py::getattr(self, var).attr("get")());
    make_label(self, parent, text, var).attr("grid")("row"_a = row, "column"_a = 0, "columnspan"_a = 2, "pady"_a = 8);
}

py::object label_frame(py::object self, const char* attr, py::object parent, const char* text) {
    // A two-value ttk padding: 20 on the left and right, 10 on the top and bottom.
    py::object f = ttk().attr("LabelFrame")(parent, "text"_a = text, "padding"_a = pair(20, 10));
    py::setattr(self, attr, f);
    return f;
}

py::object make_switch(py::object self, py::object parent, const char* attr, const char* text, const char* var) {
    // The checked state is written to the Tk variable named by `var`. Those variables are the ones
    // `set_value` and the settings save use for the switch slots.
    py::object s = ttk().attr("Checkbutton")(parent, "text"_a = text, "style"_a = "Switch.TCheckbutton",
                                             "variable"_a = py::getattr(self, var));
    py::setattr(self, attr, s);
    return s;
}

// Lays out one row: the label spans columns 0–1 and the spin box sits in column 2. The spin box is
// stored under `attr`, which the settings slots read on save. from/to bound the values the arrows
// step through.
void spin_row(py::object self, py::object parent, int row, const char* label, const char* attr, int from, int to,
              const char* initial, py::object command = py::none()) {
    make_label(self, parent, label).attr("grid")("row"_a = row, "column"_a = 0, "columnspan"_a = 2, "padx"_a = 0,
                                                 "pady"_a = 10);
    // A callback is attached only when one is given. Otherwise the spin box has no command.
    py::object spin = command.is_none()
                          ? ttk().attr("Spinbox")(parent, "from_"_a = from, "to"_a = to, "increment"_a = 1)
                          : ttk().attr("Spinbox")(parent, "from_"_a = from, "to"_a = to, "increment"_a = 1,
                                                  "command"_a = command);
    py::setattr(self, attr, spin);
    // The box is empty when created, so this text becomes its whole content. `set_value` replaces
    // it when the stored settings load at the end of `setup_widgets`.
    spin.attr("insert")(0, initial);
    spin.attr("grid")("row"_a = row, "column"_a = 2, "padx"_a = 0, "pady"_a = 10, "sticky"_a = "ew");
}

py::object make_entry(py::object self, py::object parent, const char* attr, const char* var, bool masked = false) {
    // With `masked`, each typed character is shown as "*". The Tk variable still holds the real
    // text.
    py::object e = masked ? ttk().attr("Entry")(parent, "textvariable"_a = py::getattr(self, var), "show"_a = "*")
                          : ttk().attr("Entry")(parent, "textvariable"_a = py::getattr(self, var));
    py::setattr(self, attr, e);
    e.attr("insert")(0, "");
    return e;
}

// An option menu built from its option list as the list stands: the empty
// first entry is the default, which leaves the variable as it is.
py::object make_menu(py::object self, py::object parent, const char* attr, const char* var, const char* list) {
    // Builds the positional call `OptionMenu(parent, variable, item0, item1, ...)` from the list
    // attribute as it stands at build time. Later changes to the list do not reach the menu.
    py::list args;
    args.append(parent);
    args.append(py::getattr(self, var));
    for (auto item : py::getattr(self, list)) args.append(item);
    py::object menu = ttk().attr("OptionMenu")(*args);
    py::setattr(self, attr, menu);
    return menu;
}

py::object make_button(py::object self, py::object parent, const char* text, const char* method) {
    // The bound method is fetched now, so `self` must already have `method` when the window is
    // built. `self.button` ends up naming only the last button made.
    py::object b = ttk().attr("Button")(parent, "text"_a = text, "command"_a = py::getattr(self, method));
    py::setattr(self, "button", b);
    return b;
}

// `padx` and `pady` are objects so a caller can pass either one number or a (before, after) pair.
void grid(py::object w, int row, int column, py::object padx, py::object pady, const char* sticky) {
    w.attr("grid")("row"_a = row, "column"_a = column, "padx"_a = padx, "pady"_a = pady, "sticky"_a = sticky);
}

}  // namespace

void setup_widgets(py::handle h) {
    py::object self = py::reinterpret_borrow<py::object>(h);
    // Held as Python ints so they fit `grid`'s object parameters directly.
    py::int_ five(5), ten(10), zero(0);

    // 1. the notebook and its two tabs
    py::object notebook = ttk().attr("Notebook")(self);
    py::setattr(self, "notebook", notebook);
    notebook.attr("pack")("fill"_a = "both", "expand"_a = false);
    // The "Menu" tab is added first, so it is the tab the notebook shows at start.
    py::object tab_2 = ttk().attr("Frame")(notebook);
    py::setattr(self, "tab_2", tab_2);
    notebook.attr("add")(tab_2, "text"_a = "Menu");
    py::object tab_1 = ttk().attr("Frame")(notebook);
    py::setattr(self, "tab_1", tab_1);
    notebook.attr("add")(tab_1, "text"_a = "Settings");

    // 2. the Settings tab: switches, values, the three menus and the Chrome path
    py::object f1 = label_frame(self, "check_frame", tab_1, "Switch");
    // The Settings tab grid: Switch, Value and the first "Another value" frame sit in row 0 at
    // columns 0, 2 and 3. The menus frame and the buttons frame sit in row 1 at columns 0 and 3.
    grid(f1, 0, 0, pair(20, 10), pair(20, 10), "nsew");
    grid(make_switch(self, f1, "follow_check", "Kiểm tra follow ảo", "follow_check_value"), 1, 0, five, ten, "nsew");
    grid(make_switch(self, f1, "react_check", "Kiểm tra tim ảo", "react_check_value"), 2, 0, five, ten, "nsew");
    grid(make_switch(self, f1, "double_click", "Double click tim", "react_double_click_value"), 3, 0, five, ten, "nsew");
    grid(make_switch(self, f1, "run_sw", "Đổi nhiệm vụ", "run_sw_value"), 4, 0, five, ten, "nsew");

    py::object f2 = label_frame(self, "check_frame2", tab_1, "Value");
    grid(f2, 0, 2, pair(20, 10), pair(20, 10), "nsew");
    // Both caches step between 8 and 200 and start at 12 until the stored settings replace that.
    spin_row(self, f2, 1, "Follow cache: ", "follow_cache", 8, 200, "12");
    spin_row(self, f2, 2, "Tim cache: ", "react_cache", 8, 200, "12");
    spin_row(self, f2, 3, "Task chạy trước khi đổi nv: ", "run_before_num", 0, 200, "20");
    // Only this spin box has a command: the arrows call `self.spin_value`.
    spin_row(self, f2, 4, "Số lần kiểm tra job ảo: ", "fake_check", 0, 200, "0", py::getattr(self, "spin_value"));

    py::object f3 = label_frame(self, "check_frame3", tab_1, "Another value");
    grid(f3, 0, 3, pair(20, 10), pair(20, 10), "nsew");
    spin_row(self, f3, 1, "Delay tối thiểu: ", "min_run", 0, 200, "2");
    spin_row(self, f3, 2, "Delay tối đa: ", "max_run", 0, 200, "10");
    spin_row(self, f3, 3, "Tạm dừng task ảo tối thiểu: ", "min_run_bot", 0, 200, "2");
    spin_row(self, f3, 4, "Tạm dừng task ảo tối đa: ", "max_run_bot", 0, 200, "4");

    py::object f4 = label_frame(self, "check_frame4", tab_1, "Another value");
    grid(f4, 1, 0, pair(20, 10), pair(20, 10), "nsew");
    row_label(self, f4, "Phương thức click: ", 1, 10);
    grid(make_menu(self, f4, "click_m", "var_4", "option_menu_list"), 1, 2, five, ten, "nsew");
    row_label(self, f4, "Cách nhận xu(Chỉ tds): ", 2, 10);
    grid(make_menu(self, f4, "claim_m", "claim_xu", "claim_xu_method"), 2, 2, five, ten, "nsew");
    row_label(self, f4, "Server tiktok: ", 3, 10);
    grid(make_menu(self, f4, "sv_tik", "server_var", "server_list"), 3, 2, five, ten, "nsew");
    row_label(self, f4, "Chrome execute path: ", 4, 10);
    // The save reads `execute_path` directly (an Entry slot), so this attribute name must match
    // the settings slot table.
    grid(make_entry(self, f4, "execute_path", "exe_path_value"), 4, 2, five, pair(0, 10), "ew");

    // 3. the Menu tab: version and user names, status and statistics
    py::object f9 = label_frame(self, "check_frame9", tab_2, "Another value");
    grid(f9, 3, 1, pair(5, 5), pair(0, 20), "nsew");
    make_label(self, f9, std::string("Version: ") + py::str(py::getattr(self, "versions")).cast<std::string>())
        .attr("grid")("row"_a = 3, "column"_a = 0, "columnspan"_a = 2, "pady"_a = 8);
    var_label(self, f9, "tik_usern", 4);
    var_label(self, f9, "provider_usern", 5);

    py::object f8 = label_frame(self, "check_frame8", tab_2, "Hmm");
    grid(f8, 3, 0, pair(5, 5), pair(0, 20), "nsew");
    // Seven variables, one per row from 0 to 6. The loop bound must match the array length.
    const char* stats[] = {"state", "balance_acc", "add_xu", "done_job", "claimed_job", "cache_var", "rate_text_var"};
    for (int row = 0; row < 7; ++row) var_label(self, f8, stats[row], row);

    // 4. the Settings tab's buttons
    py::object f5 = label_frame(self, "check_frame5", tab_1, "Another value");
    grid(f5, 1, 3, pair(20, 10), pair(20, 10), "nsew");
    // Each command is looked up on `self` by name: `theme`, `save_cfg`, `default` and `load_cfg`
    // must exist there.
    grid(make_button(self, f5, "Đổi theme", "theme"), 1, 0, five, ten, "nsew");
    grid(make_button(self, f5, "Lưu config", "save_cfg"), 1, 2, five, ten, "nsew");
    grid(make_button(self, f5, "Load config mặc định", "default"), 1, 3, five, ten, "nsew");
    grid(make_button(self, f5, "Load config", "load_cfg"), 2, 2, five, ten, "nsew");

    // 5. the Menu tab: login, main settings, Run/Stop and the job table
    py::object f6 = label_frame(self, "check_frame6", tab_2, "Auto login");
    grid(f6, 0, 0, pair(5, 5), pair(21, 20), "nsew");
    row_label(self, f6, "Tiktok username: ", 0, 10);
    // `tds_usern` and `tds_password` are read as widgets by the settings save, so their attribute
    // names are tied to the slot table.
    grid(make_entry(self, f6, "tds_usern", "tds_username_var"), 0, 2, five, pair(0, 10), "ew");
    row_label(self, f6, "Tiktok password: ", 1, 10);
    grid(make_entry(self, f6, "tds_password", "tds_password_var", true), 1, 2, five, pair(0, 10), "ew");
    grid(make_switch(self, f6, "simple_g", "Corvane login", "simple_g_val"), 2, 0, five, ten, "nsew");

    py::object f7 = label_frame(self, "check_frame7", tab_2, "Thông tin chính");
    grid(f7, 2, 0, pair(5, 5), pair(0, 10), "nsew");
    row_label(self, f7, "Tiktok userid: ", 0, 10);
    grid(make_entry(self, f7, "id_t", "id_tiktok_var"), 0, 2, five, pair(0, 10), "ew");
    row_label(self, f7, "Token: ", 1, 10);
    grid(make_entry(self, f7, "token_r", "token_api_var"), 1, 2, five, pair(0, 10), "ew");
    row_label(self, f7, "API: ", 3, 10);
    grid(make_menu(self, f7, "api_f", "api_var", "api_list"), 3, 2, five, ten, "nsew");
    row_label(self, f7, "Mode: ", 4, 10);
    // Stored under the same name as the API menu, so afterwards `self.api_f` is the mode menu.
    grid(make_menu(self, f7, "api_f", "mode_var", "mode_lis"), 4, 2, five, ten, "nsew");
    py::object run_button = make_button(self, f7, "Run/Stop", "run");  // made before the switch, placed after it
    grid(make_switch(self, f7, "hide_c", "Ẩn chrome(headless)", "hide_chrome_value"), 7, 1, five, ten, "nsew");
    grid(run_button, 5, 2, five, ten, "nsew");
    grid(make_button(self, f7, "Xoá profile", "rmprofile"), 5, 1, five, ten, "nsew");

    // The job table spans rows 0–2 in column 1 of the Menu tab, beside the login and main-settings
    // frames.
    py::object paned = ttk().attr("PanedWindow")(tab_2);
    py::setattr(self, "paned", paned);
    paned.attr("grid")("row"_a = 0, "column"_a = 1, "rowspan"_a = 3, "padx"_a = 0, "pady"_a = pair(25, 5),
                       "sticky"_a = "nsew");
    py::object pane_1 = ttk().attr("Frame")(paned, "padding"_a = 5);
    py::setattr(self, "pane_1", pane_1);
    paned.attr("add")(pane_1, "weight"_a = 3);
    py::object scrollbar = ttk().attr("Scrollbar")(pane_1);
    py::setattr(self, "scrollbar", scrollbar);
    scrollbar.attr("pack")("side"_a = "right", "fill"_a = "y");
    // The scrollbar must exist before the tree view is made so that its `set` can be passed. The
    // scrollbar's own command is linked back to `yview` once the tree view exists, which makes
    // scrolling work in both directions.
    py::object treeview = ttk().attr("Treeview")(pane_1, "yscrollcommand"_a = scrollbar.attr("set"),
                                                 "columns"_a = py::make_tuple("c1", "c2"), "show"_a = "headings",
                                                 "height"_a = 18);
    py::setattr(self, "treeview", treeview);
    treeview.attr("pack")("expand"_a = true, "fill"_a = "both");
    scrollbar.attr("config")("command"_a = treeview.attr("yview"));
    // "#1" and "#2" are the data columns c1 and c2 by position. The "headings" view hides the tree
    // column #0.
    treeview.attr("column")("#1", "anchor"_a = "center", "width"_a = 600);
    treeview.attr("heading")("#1", "text"_a = "Task");
    treeview.attr("column")("#2", "anchor"_a = "center", "width"_a = 200);
    treeview.attr("heading")("#2", "text"_a = "Trạng thái");

    // 6. the stored settings, or the defaults
    load_settings_at_start(self);
}

// Any theme name other than "light", including "dark", switches to the light theme.
void theme(py::handle) {
    py::object sv = py::module_::import("sv_ttk");
    if (py::str(sv.attr("get_theme")()).cast<std::string>() == "light")
        sv.attr("use_dark_theme")();
    else
        sv.attr("use_light_theme")();
}

// A reduced window built straight on `self`, with no notebook and no settings load. The statistics
// skip `claimed_job` and leave row 4 empty, while `cache_var` and `rate_text_var` keep rows 5 and
// 6 as in the full layout.
void simple_gui(py::handle h) {
    py::object self = py::reinterpret_borrow<py::object>(h);
    py::object f8 = label_frame(self, "check_frame8", self, "Hmm");
    grid(f8, 0, 0, pair(20, 10), pair(20, 10), "nsew");
    const std::pair<const char*, int> stats[] = {{"state", 0}, {"balance_acc", 1}, {"add_xu", 2},
                                                 {"done_job", 3}, {"cache_var", 5}, {"rate_text_var", 6}};
    for (auto [var, row] : stats) var_label(self, f8, var, row);
    py::object f2 = label_frame(self, "check_frame2", self, "Hmm");
    grid(f2, 0, 2, pair(20, 10), pair(20, 10), "nsew");
    var_label(self, f2, "tik_usern", 0);
    var_label(self, f2, "provider_usern", 1);
    grid(make_button(self, f2, "Run/Stop", "run"), 2, 0, py::int_(5), py::int_(10), "nsew");
}

// A breadth-first walk over a list that grows while it is read. `py::len` is taken again on every
// pass, so appended children are visited too. The result holds every descendant, not the window
// itself. Example: a window with frame F holding buttons B1 and B2 gives [F] at first; step 0
// appends B1 and B2, steps 1 and 2 add nothing, and the result is [F, B1, B2].
py::list all_children(py::handle window) {
    py::list out = window.attr("winfo_children")();
    for (size_t i = 0; i < py::len(out); ++i) {
        py::list children = out[i].attr("winfo_children")();
        for (auto child : children) out.append(child);
    }
    return out;
}

}  // namespace tavix::py_bind
