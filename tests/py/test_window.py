"""The control window: widget tree, texts, bounds, and the theme button."""

import json

import pytest


def cell(widget):
    info = widget.grid_info()
    return int(info["row"]), int(info["column"])


def test_tabs_and_frames(app):
    nb = app.notebook
    assert [nb.tab(t, "text") for t in nb.tabs()] == ["Menu", "Settings"]
    assert nb.select() == str(app.tab_2)
    frames = {
        "check_frame": ("Switch", app.tab_1, (0, 0)),
        "check_frame2": ("Value", app.tab_1, (0, 2)),
        "check_frame3": ("Another value", app.tab_1, (0, 3)),
        "check_frame4": ("Another value", app.tab_1, (1, 0)),
        "check_frame5": ("Another value", app.tab_1, (1, 3)),
        "check_frame6": ("Auto login", app.tab_2, (0, 0)),
        "check_frame7": ("Thông tin chính", app.tab_2, (2, 0)),
        "check_frame8": ("Hmm", app.tab_2, (3, 0)),
        "check_frame9": ("Another value", app.tab_2, (3, 1)),
    }
    for attr, (text, parent, place) in frames.items():
        f = getattr(app, attr)
        assert f.cget("text") == text, attr
        assert str(f.master) == str(parent), attr
        assert cell(f) == place, attr
        assert [str(p) for p in f.cget("padding")] == ["20", "10"], attr
    assert cell(app.paned) == (0, 1) and app.paned.grid_info()["rowspan"] == 3


def test_switches(app):
    switches = [
        ("follow_check", "Kiểm tra follow ảo", "follow_check_value", app.check_frame, 1),
        ("react_check", "Kiểm tra tim ảo", "react_check_value", app.check_frame, 2),
        ("double_click", "Double click tim", "react_double_click_value", app.check_frame, 3),
        ("run_sw", "Đổi nhiệm vụ", "run_sw_value", app.check_frame, 4),
        ("simple_g", "Corvane login", "simple_g_val", app.check_frame6, 2),
        ("hide_c", "Ẩn chrome(headless)", "hide_chrome_value", app.check_frame7, 7),
    ]
    for attr, text, var, frame, row in switches:
        w = getattr(app, attr)
        assert w.cget("text") == text
        assert str(w.cget("style")) == "Switch.TCheckbutton"
        assert str(w.cget("variable")) == str(getattr(app, var))
        assert str(w.master) == str(frame) and cell(w)[0] == row


@pytest.mark.parametrize("attr,label,low,high,initial", [
    ("follow_cache", "Follow cache: ", 8, 200, "12"),
    ("react_cache", "Tim cache: ", 8, 200, "12"),
    ("run_before_num", "Task chạy trước khi đổi nv: ", 0, 200, "20"),
    ("fake_check", "Số lần kiểm tra job ảo: ", 0, 200, "0"),
    ("min_run", "Delay tối thiểu: ", 0, 200, "2"),
    ("max_run", "Delay tối đa: ", 0, 200, "10"),
    ("min_run_bot", "Tạm dừng task ảo tối thiểu: ", 0, 200, "2"),
    ("max_run_bot", "Tạm dừng task ảo tối đa: ", 0, 200, "4"),
])
def test_spin_boxes(app, attr, label, low, high, initial):
    spin = getattr(app, attr)
    assert (float(spin.cget("from")), float(spin.cget("to")), float(spin.cget("increment"))) == (low, high, 1)
    assert spin.get() == initial  # the defaults are loaded into the fields
    row, col = cell(spin)
    labels = [w for w in spin.master.winfo_children()
              if w.winfo_class() == "TLabel" and cell(w) == (row, 0)]
    assert [w.cget("text") for w in labels] == [label] and col == 2
    spin.delete(0, "end")
    spin.insert(0, "abc")  # any typed text stays as typed
    assert spin.get() == "abc"


def test_spin_arrows_stay_in_bounds(app):
    app.follow_cache.delete(0, "end")
    app.follow_cache.insert(0, "200")
    app.follow_cache.event_generate("<<Increment>>")
    assert app.follow_cache.get() == "200"
    app.min_run.delete(0, "end")
    app.min_run.insert(0, "0")
    app.min_run.event_generate("<<Decrement>>")
    assert app.min_run.get() == "0"


def test_menus_entries_and_buttons(app):
    menus = [("click_m", "var_4", ["Webdriver", "Javascript"]),
             ("claim_m", "claim_xu", ["API", "Web"]),
             ("sv_tik", "server_var", ["www", "us"])]
    for attr, var, choices in menus:
        m = getattr(app, attr)
        menu = m.nametowidget(m.cget("menu"))
        assert [menu.entrycget(i, "label") for i in range(menu.index("end") + 1)] == choices
        assert str(m.cget("textvariable")) == str(getattr(app, var))
    mode_menu = app.api_f.nametowidget(app.api_f.cget("menu"))
    assert [mode_menu.entrycget(i, "label") for i in range(4)] == ["Follow", "Love", "Follow+Love", "Comment"]
    assert app.tds_password.cget("show") == "*"
    app.tds_password_var.set("s3cret")
    assert app.tds_password.get() == "s3cret"
    for attr, var in [("execute_path", "exe_path_value"), ("tds_usern", "tds_username_var"),
                      ("id_t", "id_tiktok_var"), ("token_r", "token_api_var")]:
        assert str(getattr(app, attr).cget("textvariable")) == str(getattr(app, var))
    buttons = {w.cget("text"): w for f in (app.check_frame5, app.check_frame7)
               for w in f.winfo_children() if w.winfo_class() == "TButton"}
    assert set(buttons) == {"Đổi theme", "Lưu config", "Load config mặc định", "Load config", "Run/Stop", "Xoá profile"}
    assert cell(buttons["Run/Stop"]) == (5, 2) and cell(buttons["Xoá profile"]) == (5, 1)


def test_initial_labels_and_empty_table(app):
    def shown(w):
        var = str(w.cget("textvariable"))
        return w.tk.globalgetvar(var) if var else w.cget("text")
    labels = [w for f in (app.check_frame8, app.check_frame9) for w in f.winfo_children()]
    assert [shown(w) for w in labels] == [
        "Trạng thái: Đã dừng", "Balance: 0", "Xu cộng: 0", "Task đã làm: 0", "Task nhận được: 0", "Cache: 0",
        "Rate: 0% (0/0)", "Version: 2.2.1", "Tiktok username: None", "TDS/TTC username: None"]
    assert all(w.cget("text") == shown(w) for w in labels)  # fixed texts equal the initial values
    tv = app.treeview
    assert tv.get_children() == ()
    assert tv.cget("columns") == ("c1", "c2") and [str(x) for x in tv.cget("show")] == ["headings"] and int(tv.cget("height")) == 18
    assert (tv.heading("#1", "text"), tv.heading("#2", "text")) == ("Task", "Trạng thái")
    assert (tv.column("#1", "width"), tv.column("#2", "width")) == (600, 200)
    assert str(tv.column("#1", "anchor")) == "center" and str(tv.column("#2", "anchor")) == "center"
    assert str(app.scrollbar.master) == str(app.pane_1)


def test_labels_follow_their_variables(app):
    shown = {app.check_frame8: ["state", "balance_acc", "add_xu", "done_job", "claimed_job", "cache_var",
                                "rate_text_var"],
             app.check_frame9: [None, "tik_usern", "provider_usern"]}  # the version label is fixed
    for frame, names in shown.items():
        labels = frame.winfo_children()
        assert len(labels) == len(names)
        for label, name in zip(labels, names):
            bound = str(label.cget("textvariable"))
            if name is None:
                assert bound == ""
                continue
            assert bound == str(getattr(app, name)), name


def test_theme_toggles_light_then_dark(app):
    import sv_ttk
    app.theme()
    assert sv_ttk.get_theme() == "light"
    app.theme()
    assert sv_ttk.get_theme() == "dark"


def test_all_children_is_breadth_first(app):
    kids = app.all_children(app)
    assert kids[0] == app.notebook and app not in kids
    depth = {str(app): 0}
    for w in kids:
        depth[str(w)] = depth[str(w.master)] + 1
    levels = [depth[str(w)] for w in kids]
    assert levels == sorted(levels)
    assert app.treeview in kids and app.spin_value() is None
