"""The module as the host sees it, and the start-up version check."""

import inspect
import threading
import tkinter.ttk

import pytest

import tavix
from conftest import run_python
from standins import Reply, Standin, VERSION_OWNER, VERSION_PATH, version_env, version_reply
from standins.services import TdsStandin, TtcStandin, tds_countdown, tds_env, ttc_env


def test_defines_three_classes_in_order():
    public = [k for k in vars(tavix) if not k.startswith("_")]
    assert public == ["thread_with_trace", "ChromeWithPrefs", "App"]
    assert issubclass(tavix.thread_with_trace, threading.Thread)
    assert issubclass(tavix.App, tkinter.ttk.Frame)
    assert isinstance(tavix.ChromeWithPrefs, type)


def test_import_creates_no_window_or_thread():
    out = run_python("""
        import threading, tkinter
        import tavix
        print(tkinter._default_root is None, threading.active_count())
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "1"]


def test_import_fails_without_the_theme_library():
    out = run_python("""
        import sys
        sys.modules["sv_ttk"] = None  # the theme library cannot be imported
        try:
            import tavix
        except ImportError as e:
            print("ImportError:", e, "|", repr(e.__cause__))
        else:
            print("imported")
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("ImportError:") and "ModuleNotFoundError" in out.stdout
    assert "sv_ttk" in out.stdout.split("|")[1]


# The methods of the three classes: parameters (after those the host passes
# itself) and defaults.
METHODS = {
    "App": {
        "__init__": "(self, parent)", "simple_gui": "(self)", "setup_widgets": "(self)",
        "all_children": "(self, window)", "run": "(self)", "default": "(self)", "load_cfg": "(self)",
        "save_file": "(self, path, data)", "load_file": "(self, path)", "spin_value": "(self)", "theme": "(self)",
        "rmprofile": "(self)", "set_value": "(self, data)", "save_cfg": "(self)", "setup_like": "(self)",
        "print_no_line": "(self, content)", "setup_follow": "(self)", "setup_comment": "(self)",
        "pagetimeout": "(self)", "hairlines_fix": "(self, driver)", "rmtimeout": "(self, scriptidi)",
        "printcolor": "(self, content, color=YELLOW)", "ucselenium": "(self, dir, user_agent=None, headless=False)",
        "title": "(self)", "key_listen": "(self)", "chrome": "(self, headless=False)", "reaction": "(self, link)",
        "follow": "(self, link)", "comment": "(self, link, infor)", "get_task": "(self)",
        "task_len": "(self, task)", "task_filter": "(self, task, index)", "pause": "(self, delay=10)",
        "random_num": "(self)", "random_num_y": "(self)", "has_numbers": "(self, inputString)",
        "wait_until_element_found": "(self, driver, xpath)", "click_button": "(self, xpath, sleep=1)",
        "main2": "(self)",
    },
    "thread_with_trace": {
        "__init__": "(self, *args, **kwargs)", "start": "(self)", "_thread_with_trace__run": "(self)",
        "globaltrace": "(self, frame, event, arg)", "localtrace": "(self, frame, event, arg)", "kill": "(self)",
    },
    "ChromeWithPrefs": {
        "__init__": "(self, userdir, *args, options=None, **kwargs)", "_handle_prefs": "(options, userdir)",
    },
}


def parameters(header):
    """(name, kind, default) of each parameter of a signature text such as
    "(self, delay=10)"; annotations are dropped."""
    space = {"YELLOW": "\x1b[33m"}
    exec("from __future__ import annotations\ndef f" + header + ": pass", space)
    return [(p.name, p.kind, p.default) for p in inspect.signature(space["f"]).parameters.values()]


def bound_parameters(method):
    """The parameters that the module gives a method, read from the signature
    line the binding writes at the head of its docstring."""
    head = method.__doc__.splitlines()[0]
    return parameters(head[head.index("("):head.rindex(")") + 1])


def methods_of(cls):
    return {name for name, v in vars(cls).items() if callable(v) or isinstance(v, staticmethod)}


@pytest.mark.parametrize("cls,name", [(c, n) for c, table in METHODS.items() for n in table])
def test_method_parameters(cls, name):
    assert bound_parameters(getattr(getattr(tavix, cls), name)) == parameters(METHODS[cls][name])


@pytest.mark.parametrize("cls", list(METHODS))
def test_classes_define_exactly_their_methods(cls):
    assert methods_of(getattr(tavix, cls)) == set(METHODS[cls])


def test_arguments_are_taken_by_name(app, capfd, workdir):
    app.print_no_line(content="raw")
    app.printcolor(content="x", color="\x1b[32m")
    assert app.has_numbers(inputString="a1")
    app.save_file(path="f.txt", data="abc")
    assert app.load_file(path="f.txt") == "abc"
    app.set_value(data=app.default_value)
    app.pause(delay=0)
    assert app.all_children(window=app)[0] == app.notebook
    t = tavix.thread_with_trace(target=print)
    assert t.globaltrace(frame=None, event="call", arg=None) == t.localtrace
    assert t.localtrace(frame=None, event="line", arg=None) == t.localtrace
    assert capfd.readouterr().out.startswith("raw\x1b[36m[")


def test_construction_builds_the_stopped_window(app, root):
    assert app.winfo_class() == "TFrame"
    assert str(app.master) == str(root)  # the default root, whatever parent was given
    assert app.stop_state is True and app.program_state is False
    assert app.driver is None and app.mode is None and app.cache_earn == 0
    assert app.state.get() == "Trạng thái: Đã dừng"
    assert app.versions == "2.2.1" and app.current_versions == "2.2.1"
    assert app.option_menu_list == ["", "Webdriver", "Javascript"]
    assert app.mode_lis == ["", "Follow", "Love", "Follow+Love", "Comment"]
    assert app.default_value == ["0", "1", "1", "1", "", "2", "4", "Webdriver", "API", "0", "20", "0",
                                 "2", "10", "12", "12", "www", "", "", "", "", "traodoisub", "Follow", "0"]
    assert app.regex == "bạn được cộng (.*?) xu"
    assert (app.var_4.get(), app.claim_xu.get(), app.api_var.get(), app.server_var.get(), app.mode_var.get()) == \
        ("Webdriver", "API", "traodoisub", "www", "Follow")
    with pytest.raises(AttributeError):
        app.modes  # a worker attribute: made by the first settings copy


def test_parent_is_accepted_by_keyword(root, feed, workdir):
    a = tavix.App(parent="anything")
    assert str(a.master) == str(root)


def test_state_attributes_are_read_write(app):
    app.balance = "1234"
    app.tiktok_react_job = {"data": [{"id": 1}]}
    assert app.balance == "1234"
    assert app.tiktok_react_job == {"data": [{"id": 1}]}


def test_title_fills_the_statistics_labels(app):
    app.total_task, app.balance, app.lastadd = 7, 1500, 600
    app.title()
    assert app.done_job.get() == "Task đã làm: 7"
    assert app.balance_acc.get() == "Balance: 1500"
    assert app.add_xu.get() == "Xu cộng: 600"


def test_console_helpers(app, capfd):
    app.printcolor("xin chào")
    app.printcolor(42, "\x1b[32m")
    app.print_no_line("raw")
    out = capfd.readouterr().out
    lines = out.split("\n")
    assert lines[0].startswith("\x1b[36m[") and lines[0].endswith("]\x1b[39m \x1b[33mxin chào\x1b[39m")
    assert lines[1].endswith("\x1b[32m42\x1b[39m")
    assert lines[2] == "raw"
    assert app.has_numbers("ab1") and not app.has_numbers("") and not app.has_numbers("a b")
    assert app.random_num_y() == -1200
    assert all(0 <= app.random_num() <= 2000 for _ in range(50))


def test_job_files_are_read_at_construction(root, feed, workdir):
    (workdir / "tiktok_react_cache.txt").write_bytes(b" 123 \r\n456\n")
    (workdir / "tiktok_follow_cache.txt").write_bytes(b"")
    a = tavix.App(root)
    assert a.tiktok_react_job_cache == ["123", "456", ""]
    assert a.tiktok_follow_job_cache == [""]


def test_job_file_that_is_a_folder_fails_construction(root, feed, workdir):
    (workdir / "tiktok_follow_cache.txt").mkdir()
    with pytest.raises(OSError, match="tiktok_follow_cache.txt"):
        tavix.App(root)


def test_job_list_helpers(app, monkeypatch):
    """get_task, task_len and task_filter as the host calls them: lists and
    mappings come back as such, ids keep their type."""
    site = "https://www.v.test"
    with TdsStandin() as tds, TtcStandin() as ttc:
        for k, v in {**tds_env(tds), **ttc_env(ttc), "TAVIX_VIDEO_DOMAIN": "v.test"}.items():
            monkeypatch.setenv(k, v)
        app.api, app.token, app.tiktok_server, app.mode = 0, "TDS-TOKEN", 1, "tiktok_like"
        likes = {"data": [{"id": 7, "link": site + "/@a/video/1"}, {"id": "8", "link": site + "/@b/video/2"}]}
        tds.reply("tiktok_like", likes, tds_countdown(30))
        task = app.get_task()
        assert task == likes and app.task_len(task) == 2
        assert app.task_filter(task, 0) == [7, "https://us.v.test/@a/video/1", None]
        assert app.task_filter(task, 1) == ["8", "https://us.v.test/@b/video/2", None]
        with pytest.raises(IndexError):
            app.task_filter(task, 2)
        assert app.task_len(app.get_task()) == 0  # a countdown

        app.mode = "tiktok_comment"
        comments = [{"id": 9, "link": site + "/@c/video/3", "noidung": ["Hay quá", "Đẹp"]}]
        tds.reply("tiktok_comment", comments)
        task = app.get_task()
        assert app.task_len(task) == 1
        assert app.task_filter(task, 0) == [9, site + "/@c/video/3", ["Hay quá", "Đẹp"]]

        ttc.sessions.add("s1")
        app.api, app.mode = 1, "tiktok_follow"
        app.headers = {"x-requested-with": "XMLHttpRequest", "cookie": "PHPSESSID=s1"}
        ttc.reply("follow_list", [{"idpost": 11, "link": "abc"}, {"idpost": "12", "link": "def"}])
        task = app.get_task()
        assert app.task_len(task) == 2
        assert app.task_filter(task, 0) == [11, "https://us.v.test/@abc", None]
        assert app.task_filter(task, 1) == ["12", "https://us.v.test/@def", None]
        assert ttc.calls("follow_list")[0].headers["x-requested-with"] == "XMLHttpRequest"


CONSTRUCT = """
    import sys, tkinter, tkinter.messagebox, tavix
    tkinter.messagebox.showerror = lambda title, text: print("BOX|" + title + "|" + text, flush=True)
    root = tkinter.Tk()
    try:
        app = tavix.App(root)
    except SystemExit:
        print("frames left at the end:", len(root.winfo_children()), file=sys.stderr)
        raise
    print("BUILT", flush=True)
"""


FETCH_FAILED = "Có lỗi xảy ra khi lấy thông tin. Vui lòng thử lại sau"
PAGE = "https://downloads.example/tavix"


def update_box(latest):
    return "Vui lòng cập nhật tool tại: " + PAGE + " (Version mới nhất: " + latest + ")"


@pytest.mark.parametrize("reply,box", [
    (version_reply("2.2.1"), None),
    (version_reply("2.2.1\n"), update_box("2.2.1\n")),
    (version_reply("2.3.0"), update_box("2.3.0")),
    (version_reply("2.2.0"), update_box("2.2.0")),
    (Reply(404, {"message": "Not Found"}), FETCH_FAILED),
    (Reply(500, "oops"), FETCH_FAILED),
    (Reply(200, "not json"), FETCH_FAILED),
    (Reply(200, {"name": "version.txt"}), FETCH_FAILED),
    (Reply(200, {"content": "Mi4yLjE"}), FETCH_FAILED),  # bad padding
    (Reply(200, {"content": "/w=="}), FETCH_FAILED),     # not UTF-8
], ids=["same", "line-feed", "newer", "older", "404", "500", "not-json", "no-content", "padding", "utf8"])
def test_version_check(reply, box, workdir):
    with Standin() as feed:
        feed.script("GET", VERSION_PATH, reply)
        env = dict(version_env(feed), TAVIX_UPDATE_DOWNLOAD_PAGE=PAGE)
        out = run_python(CONSTRUCT + "    print('|'.join(k for k in ('notebook',) if hasattr(app, k)))\n",
                         env=env, cwd=workdir)
        [request] = feed.received("GET", VERSION_PATH)
        assert request.query == {}
    assert out.returncode == 0, out.stderr
    boxes = [line for line in out.stdout.split("BOX|")[1:]]
    if box is None:
        assert boxes == [] and "BUILT" in out.stdout and "notebook" in out.stdout
    else:
        assert len(boxes) == 1 and "BUILT" not in out.stdout
        assert boxes[0] == "Cảnh báo|" + box + "\n"
        assert "frames left at the end: 0" in out.stderr  # the frame was destroyed first


def test_version_check_without_a_server(workdir):
    env = {"TAVIX_UPDATE_API_BASE": "http://127.0.0.1:9", "TAVIX_UPDATE_REPO_OWNER": VERSION_OWNER}
    out = run_python(CONSTRUCT, env=env, cwd=workdir)
    assert out.returncode == 0, out.stderr
    assert out.stdout.count("BOX|Cảnh báo|" + FETCH_FAILED + "\n") == 1
    assert "BUILT" not in out.stdout and "frames left at the end: 0" in out.stderr
