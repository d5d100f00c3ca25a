"""Run/Stop, the killable worker thread, and profile removal."""

import os
import threading
import time
import tkinter.messagebox

import pytest

import tavix
from conftest import pump
from standins import Standin
from standins.services import json_reply


@pytest.fixture(autouse=True)
def unreachable_site(monkeypatch):
    """The worker's start page cannot be reached, so a started worker ends by
    itself soon after its browser came up."""
    monkeypatch.setenv("TAVIX_VIDEO_DOMAIN", "site.invalid")


@pytest.fixture
def boxes(monkeypatch):
    shown = []
    for kind in ("showerror", "showwarning", "showinfo"):
        monkeypatch.setattr(tkinter.messagebox, kind, lambda title, text, kind=kind: shown.append((kind, title, text)))
    return shown


def wait_ended(app, timeout=5):
    app.t.join(timeout)
    assert not app.t.is_alive()


def test_start_then_stop(app, root, boxes, workdir):
    app.run()
    assert app.stop_state is False
    assert app.state.get() == "Trạng thái: Đang khởi động"
    assert isinstance(app.t, tavix.thread_with_trace) and app.t.daemon
    assert (app.mode, app.cache_para, app.submit_para, app.claim_id, app.cache_earn) == \
        ("tiktok_follow", "TIKTOK_FOLLOW_CACHE", "TIKTOK_FOLLOW", "TIKTOK_FOLLOW_API", 12)
    assert (workdir / "Settings.json").exists()
    wait_ended(app, 60)  # the start page cannot be reached: the worker ends by itself
    first = app.t
    app.run()  # a worker that ended by itself: this press stops
    assert app.stop_state is True and app.program_state is False and first.killed
    assert app.state.get() == "Trạng thái: Đã dừng"
    app.run()  # and only this one starts again
    assert app.stop_state is False and app.t is not first
    assert boxes == []


@pytest.mark.parametrize("choice,mode,params", [
    ("Follow", "tiktok_follow", ("TIKTOK_FOLLOW_CACHE", "TIKTOK_FOLLOW", "TIKTOK_FOLLOW_API")),
    ("Love", "tiktok_like", ("TIKTOK_LIKE_CACHE", "TIKTOK_LIKE", "TIKTOK_LIKE_API")),
    ("Follow+Love", "tiktok_like", ("TIKTOK_LIKE_CACHE", "TIKTOK_LIKE", "TIKTOK_LIKE_API")),
    ("", "tiktok_like", ("TIKTOK_LIKE_CACHE", "TIKTOK_LIKE", "TIKTOK_LIKE_API")),
])
def test_mode_choice(app, boxes, choice, mode, params):
    app.mode_var.set(choice)
    app.react_cache.delete(0, "end")
    app.react_cache.insert(0, "30")
    app.run()
    assert app.mode == mode and (app.cache_para, app.submit_para, app.claim_id) == params
    assert app.cache_earn == (12 if mode == "tiktok_follow" else 30)
    assert boxes == []


def test_comment_start_waits_for_its_notice(app, boxes, monkeypatch):
    seen = {}

    def notice(title, text):
        seen.update(stop_state=app.stop_state, has_thread=hasattr(app, "t"), title=title, text=text)
    monkeypatch.setattr(tkinter.messagebox, "showwarning", notice)
    app.mode_var.set("Comment")
    app.run()
    assert seen == {"stop_state": True, "has_thread": False, "title": "Thông tin",
                    "text": "Tính năng comment chỉ hoạt đông khi ở chế độ ẩn chrome hoặc chrome ở chế độ full màn hình"}
    assert app.mode == "tiktok_comment" and app.submit_para == "TIKTOK_COMMENT"
    assert app.cache_earn == 0 and app.stop_state is False
    with pytest.raises(AttributeError):
        app.cache_para  # the comment set leaves the others as they were


def test_failed_save_starts_nothing(app, workdir):
    app.max_run.delete(0, "end")
    app.max_run.insert(0, "12.5")
    with pytest.raises(ValueError):
        app.run()
    assert app.stop_state is True and not hasattr(app, "t")
    assert app.state.get() == "Trạng thái: Đã dừng"
    assert not (workdir / "Settings.json").exists()


def test_unset_mode_fails_the_start(app, workdir):
    app.mode_var.set("follow")  # no choice matches, and no earlier save set `modes`
    with pytest.raises(AttributeError):
        app.run()
    assert app.stop_state is True and not hasattr(app, "t")
    assert (workdir / "Settings.json").exists()  # the settings were written first


@pytest.mark.filterwarnings("ignore::pytest.PytestUnhandledThreadExceptionWarning")  # the kill is a SystemExit
def test_python_target_is_killed_at_its_next_line():
    steps = []
    stop = threading.Event()

    def target():
        while not stop.is_set():
            steps.append(1)
            time.sleep(0.005)
    t = tavix.thread_with_trace(target=target, daemon=True)
    t.start()
    time.sleep(0.05)
    t.kill()
    t.join(30)
    ended, steps_at_end = not t.is_alive(), len(steps)
    time.sleep(0.05)
    stop.set()  # only now could the loop end by itself
    assert ended and t.killed and len(steps) == steps_at_end


@pytest.mark.filterwarnings("ignore::pytest.PytestUnhandledThreadExceptionWarning")  # the kill is a SystemExit
def test_killed_set_from_python_stops_the_worker_code_too(app, monkeypatch):
    asked, release = threading.Event(), threading.Event()

    def slow_reply(req):
        asked.set()
        release.wait(60)
        return json_reply({"error": "no jobs"})
    got = []
    with Standin() as tds:
        tds.script("GET", "/api/", slow_reply)
        monkeypatch.setenv("TAVIX_TDS_BASE", tds.base)
        app.api, app.token, app.mode = 0, "TDS-TOKEN", "tiktok_like"
        t = tavix.thread_with_trace(target=lambda: got.append(app.get_task()), daemon=True)
        assert t.killed is False
        t.start()
        assert asked.wait(60)  # the worker code waits for its reply, past every traced line
        t.killed = True
        release.set()
        t.join(60)
    assert not t.is_alive() and t.killed is True
    assert got == []  # the check point after the reply ended it: the reply was never used


def test_event_loop_stays_responsive_during_a_long_worker_sleep(app, root):
    """The event loop ticks in the middle of a worker's two-second sleep: a
    sleep that held the loop would give no tick there. (How long the loop
    waits under a busy worker is a figure of `bash scripts/bench.sh worker`.)"""
    app.pause_claim = 10
    slept = {}

    def sleeper():
        slept["from"] = time.monotonic()
        app.pause(2.0)
        slept["to"] = time.monotonic()
    worker = tavix.thread_with_trace(target=sleeper, daemon=True)
    ticks = []

    def tick():
        ticks.append(time.monotonic())
        if worker.is_alive():
            root.after(10, tick)
    root.after(10, tick)
    worker.start()
    assert pump(root, 60, until=lambda: not worker.is_alive())
    assert slept["to"] - slept["from"] >= 2.0
    middle = [t for t in ticks if slept["from"] + 0.25 < t < slept["to"] - 0.25]
    assert middle, f"no tick in the middle of the sleep; ticks at {[round(t - slept['from'], 2) for t in ticks]} s"


def test_rmprofile(app, workdir):
    app.rmprofile()
    assert app.state.get() == "Trạng thái: Đã dừng" and app.profil == "Selenium"
    (workdir / "Selenium" / "Default").mkdir(parents=True)
    (workdir / "Selenium" / "Default" / "Preferences").write_text("{}")
    app.rmprofile()
    assert not (workdir / "Selenium").exists()
    assert app.state.get() == "Trạng thái: Đã xoá profile"


@pytest.mark.parametrize("kind", ["file", "link to a folder", "link to a file"])
def test_rmprofile_removes_no_file_or_link(app, root, workdir, kind):
    other = workdir / "other"
    (other / "Default").mkdir(parents=True)
    (other / "Default" / "Preferences").write_text("{}")
    profile = workdir / "Selenium"
    if kind == "file":
        profile.write_text("not a profile")
    elif kind == "link to a folder":
        profile.symlink_to(other, target_is_directory=True)
    else:
        profile.symlink_to(other / "Default" / "Preferences")
    reports = []
    root.report_callback_exception = lambda kind_, error, tb: reports.append(error)
    [button] = [w for w in app.check_frame7.winfo_children()
                if w.winfo_class() == "TButton" and w.cget("text") == "Xoá profile"]
    button.invoke()
    assert len(reports) == 1 and isinstance(reports[0], OSError) and "Selenium" in str(reports[0])
    assert app.state.get() == "Trạng thái: Đã dừng"
    assert os.path.lexists(profile)
    assert (other / "Default" / "Preferences").read_text() == "{}"
