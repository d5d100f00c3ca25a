"""Settings through the window: defaults, save, load, and a broken file at start."""

import json
import tkinter.messagebox

import tavix

DEFAULTS = ["0", "1", "1", "1", "", "2", "4", "Webdriver", "API", "0", "20", "0",
            "2", "10", "12", "12", "www", "", "", "", "", "traodoisub", "Follow", "0"]


def saved(workdir):
    return json.loads((workdir / "Settings.json").read_text())["settings"]


def test_defaults_then_save(app, workdir):
    assert not (workdir / "Settings.json").exists()  # loading never creates the file
    app.default()
    app.save_cfg()
    text = (workdir / "Settings.json").read_text()
    assert text == json.dumps({"settings": DEFAULTS}, indent=4, sort_keys=True)
    assert (app.hide_chrome, app.run_before_switch_use, app.simple_gui_val) == (False, False, False)
    assert (app.fake_react_check, app.fake_followcheck, app.react_double_click) == (True, True, True)
    assert (app.anti_bot_min_delay, app.anti_bot_add_delay, app.retries_follow_check, app.run_before_switch) == (2, 4, 1, 20)
    assert (app.delay_min, app.delay_max, app.cache_follow, app.cache_like) == (2, 10, 12, 12)
    assert (app.click_method, app.claim_mode, app.tiktok_server, app.api, app.modes) == (0, 0, 0, 0, 1)
    assert (app.tds_username, app.tds_passw, app.idt, app.token, app.ttc_token) == ("", "", "", "", "")
    assert (app.pause_claim, app.timeout, app.chromeversion, app.profil) == (10, 20, 100, "Selenium")


# One value per slot, no two alike, each put into the field that serves the
# slot (switches, spin boxes, menus, entries), and what the save makes of it.
DISTINCT = [
    (0, "hide_chrome_value", "2", "hide_chrome", True),
    (1, "react_check_value", "1", "fake_react_check", True),
    (2, "follow_check_value", "0", "fake_followcheck", False),
    (3, "react_double_click_value", "3", "react_double_click", True),
    (4, "execute_path", "C:\\Chrome\\chrome.exe", None, None),
    (5, "min_run_bot", "8", "anti_bot_min_delay", 8),
    (6, "max_run_bot", "9", "anti_bot_add_delay", 9),
    (7, "var_4", "Javascript", "click_method", 1),
    (8, "claim_xu", "API", "claim_mode", 0),
    (9, "fake_check", "10", "retries_follow_check", 11),
    (10, "run_before_num", "21", "run_before_switch", 21),
    (11, "run_sw_value", "4", "run_before_switch_use", True),
    (12, "min_run", "13", "delay_min", 13),
    (13, "max_run", "15", "delay_max", 15),
    (14, "follow_cache", "16", "cache_follow", 16),
    (15, "react_cache", "17", "cache_like", 17),
    (16, "server_var", "us", "tiktok_server", 1),
    (17, "tds_usern", "người dùng", "tds_username", "người dùng"),
    (18, "tds_password", "mật khẩu", "tds_passw", "mật khẩu"),
    (19, "id_tiktok_var", "6812345", "idt", "6812345"),
    (20, "token_api_var", "TOKEN-20", "token", "TOKEN-20"),
    (21, "api_var", "tuongtaccheo", "api", 1),
    (22, "mode_var", "Follow+Love", "modes", 3),
    (23, "simple_g_val", "5", "simple_gui_val", True),
]


def put(field, value):
    if hasattr(field, "insert"):  # a spin box or an entry widget
        field.delete(0, "end")
        field.insert(0, value)
    else:
        field.set(value)


def read(field):
    return str(field.get())


def test_each_field_feeds_its_own_slot(app, workdir):
    assert len({value for _, _, value, _, _ in DISTINCT}) == 24
    for slot, field, value, _, _ in DISTINCT:
        put(getattr(app, field), value)
    app.save_cfg()
    stored = saved(workdir)
    for slot, field, value, attr, expected in DISTINCT:
        if slot in (18, 20):
            assert stored[slot] != value and stored[slot].isascii(), field  # protected
        else:
            assert stored[slot] == value, field
        if attr is not None:
            assert getattr(app, attr) == expected and type(getattr(app, attr)) is type(expected), attr
    assert app.ttc_token == "TOKEN-20"
    # and back: the defaults, then the file, into the same fields
    app.default()
    app.load_cfg()
    assert [read(getattr(app, field)) for _, field, _, _, _ in DISTINCT] == [v for _, _, v, _, _ in DISTINCT]


def test_a_field_that_cannot_be_read_is_named(app, workdir):
    for field, value, name in [("follow_check_value", "abc", "Kiểm tra follow ảo"),
                               ("max_run", "12.5", "Delay tối đa")]:
        app.default()
        put(getattr(app, field), value)
        try:
            app.save_cfg()
        except ValueError as e:
            assert str(e).startswith(name + ": "), e
        else:
            raise AssertionError(f"{field} {value!r} was saved")
        assert not (workdir / "Settings.json").exists()


def test_secrets_saved_protected_and_loaded_back(app, root, feed, workdir):
    app.tds_password_var.set("mật khẩu")
    app.token_api_var.set("TOKEN123")
    app.execute_path.delete(0, "end")
    app.execute_path.insert(0, "C:\\Chrome\\chrome.exe")
    app.save_cfg()
    raw = (workdir / "Settings.json").read_text()
    assert "TOKEN123" not in raw and "m\\u1eadt" not in raw
    assert saved(workdir)[4] == "C:\\Chrome\\chrome.exe"
    again = tavix.App(root)
    assert again.tds_password_var.get() == "mật khẩu" and again.token_api_var.get() == "TOKEN123"
    assert again.execute_path.get() == "C:\\Chrome\\chrome.exe"


def test_load_during_a_run_changes_only_the_window(app):
    app.save_cfg()
    assert app.pause_claim == 10
    app.max_run.delete(0, "end")
    app.max_run.insert(0, "30")
    app.load_cfg()
    assert app.max_run.get() == "10" and app.delay_max == 10 and app.pause_claim == 5


def test_broken_file_at_start_opens_with_defaults(root, feed, workdir, monkeypatch):
    shown = []
    monkeypatch.setattr(tkinter.messagebox, "showerror", lambda t, m: shown.append((t, m)))
    (workdir / "Settings.json").write_text("{not json")
    app = tavix.App(root)
    assert [t for t, _ in shown] == ["Lỗi"] and "Settings.json" in shown[0][1]
    assert app.max_run.get() == "10" and app.mode_var.get() == "Follow"
    assert (workdir / "Settings.json").read_text() == "{not json"  # untouched until the next save
    try:
        app.load_cfg()  # the button keeps reporting the error
    except ValueError:
        pass
    else:
        raise AssertionError("Load config accepted a broken file")


def test_save_file_and_load_file(app, workdir):
    app.save_file("note.txt", "xin chào")
    assert (workdir / "note.txt").read_text(encoding="utf-8") == "xin chào"
    assert app.load_file("note.txt") == "xin chào"
