"""End to end: the browser dies under a running job, and the program ends
while its browser is being started or used; no browser process survives
either, and none is left uncollected."""

import json
import os
import signal
import subprocess
import sys
import time
import uuid

import pytest

from proctable import stat_of
from roads import (TIME_SCALE, Console, browser_mains, chrome_processes, json_reply, like_jobs,  # noqa: F401
                   road, zombie_browsers)
from standins import version_env, version_feed
from standins.services import TdsStandin, tds_env
from standins.videosite import VideoSite


def gone(pids, timeout=15):
    """True once none of the processes is alive, nor a zombie of this process
    (the dead browser's own children go to the system, which collects them)."""
    def left():
        return [p for p in pids if (st := stat_of(p)) is not None and (st[1] != "Z" or st[0] == os.getpid())]
    deadline = time.monotonic() + timeout
    while left() and time.monotonic() < deadline:
        time.sleep(0.1)
    return not left()


@pytest.mark.parametrize("victim", ["chrome", "driver"])
def test_browser_killed_while_a_job_waits(road, capfd, victim):
    site, tds, app = road.site, road.tds, road.app
    console = Console(capfd)
    site.login_manually()
    tds.reply("tiktok_like", json_reply(like_jobs(site, [21])), json_reply(like_jobs(site, [22])),
              json_reply({"data": []}))
    road.start(min_run="100", max_run="100", min_run_bot="1", max_run_bot="1", fake_check="0", id_tiktok_var="777",
               api_var="traodoisub", token_api_var="TDS-TOKEN",  # a 5 s start wait
               mode_var="Love", react_cache="5", react_check_value=0, react_double_click_value=0)
    road.wait(lambda: "Vui lòng đợi 100s" in console(), what="the job's start wait")
    old = chrome_processes()
    mains = browser_mains()
    assert len(mains["chrome"]) == 1 and len(mains["driver"]) == 1
    os.kill(mains[victim][0], signal.SIGKILL)
    killed = time.monotonic()
    # the killed process is collected at once, while the job still waits, not by the recovery's quit
    road.wait(lambda: stat_of(mains[victim][0]) is None, 2, "the killed process to be collected")
    assert "Lỗi không xác định" not in console()
    road.configure(min_run="1", max_run="1")
    app.save_cfg()  # the job after the recovery waits 1 s
    road.wait(lambda: "Lỗi không xác định" in console(), 60, "the recovery")
    assert time.monotonic() - killed < 30  # an error within the program's limits, not a hang
    road.wait(lambda: any(r.query["id"] == ["22"] for r in tds.calls("TIKTOK_LIKE_CACHE")),
              what="the job after the recovery")
    out = console()
    assert "Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)" in out
    assert out.index("Lỗi không xác định") < out.index("Tạm dừng trong 5s") < out.index("Tym thành công")
    assert "21" not in site.likes and site.likes == ["22"]
    assert app.program_state is True and app.t.is_alive()
    # the job was done in a new browser; nothing of the dead one is left, not even a zombie
    assert gone(old)
    new = chrome_processes()
    assert new and not set(new) & set(old) and zombie_browsers() == []
    road.stop()


# ---- the program ends -----------------------------------------------------------

# The program as the launcher runs it, with the window driven by timers: it
# presses Run, and ends as told once the worker is inside the browser start
# (ChromeDriver runs and no session is up yet), or runs on to be killed.
PROGRAM = r"""
import json, os, signal, sys, tkinter
import tavix
from conftest import set_fields

ending, fields = sys.argv[1], json.loads(sys.argv[2])
root = tkinter.Tk()
app = tavix.App(root)
app.pack()
set_fields(app, **fields)

def our_driver():
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if "(chromedriver)" in stat and int(stat[stat.rindex(")") + 2:].split()[1]) == os.getpid():
            return True
    return False

def watch():
    if not (our_driver() and app.driver is None):
        root.after(2, watch)
        return
    print("in the browser start", flush=True)
    if ending == "exit":
        root.destroy()
    elif ending == "stop then exit":
        app.run()
        root.destroy()
    elif ending == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)

app.run()
if ending != "kill":
    root.after(2, watch)
root.mainloop()
"""


@pytest.fixture
def standins(monkeypatch):
    site, tds, feed = VideoSite().start(), TdsStandin().start(), version_feed().start()
    site.login_manually()
    yield site, tds, {**version_env(feed), **site.env(), **tds_env(tds), "TAVIX_TIME_SCALE": TIME_SCALE}
    for s in (site, tds, feed):
        s.stop()


@pytest.mark.parametrize("ending,code", [
    ("exit", 0),
    ("stop then exit", 0),
    ("crash", -signal.SIGSEGV),
    ("kill", -signal.SIGKILL),
])
def test_no_browser_outlives_the_program(standins, workdir, ending, code):
    site, tds, env = standins
    tds.reply("tiktok_like", json_reply(like_jobs(site, [31])))
    mark = f"TAVIX_E2E_MARK={uuid.uuid4().hex}"  # this program's processes only
    env = {**os.environ, **env, "TAVIX_E2E_MARK": mark.split("=", 1)[1],
           "PYTHONPATH": os.pathsep.join(os.path.abspath(p) for p in sys.path if p)}
    fields = dict(api_var="traodoisub", token_api_var="TDS-TOKEN", id_tiktok_var="777", mode_var="Love",
                  min_run="400", max_run="400", fake_check="0")  # a 20 s start wait
    program = subprocess.Popen([sys.executable, "-c", PROGRAM, ending, json.dumps(fields)], env=env, cwd=workdir,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        if ending == "kill":  # mid-run: the browser is up and the job waits
            deadline = time.monotonic() + 60
            while not any(r.path == "/@user31/video/31" for r in site.requests):
                assert time.monotonic() < deadline and program.poll() is None, "the job never started"
                time.sleep(0.05)
            assert chrome_processes(mark)
            program.send_signal(signal.SIGKILL)
        out, _ = program.communicate(timeout=60)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    assert program.returncode == code
    if ending != "kill":
        assert out == "in the browser start\n"
    deadline = time.monotonic() + 15
    while chrome_processes(mark) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert chrome_processes(mark) == [], f"a browser outlived the program ({ending})"
