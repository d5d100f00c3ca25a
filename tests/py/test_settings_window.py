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
