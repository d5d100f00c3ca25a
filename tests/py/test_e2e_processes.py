"""End to end: the program ends exactly the browser processes it started,
however it ends (while its browser is being started, or used; by an exit, a
Stop, a crash or a kill), also when the `chromium` it runs is a wrapper: no
browser process of its own survives, and nothing else is touched: not an
app started with the browser's environment, not another copy of the program
started from that browser, nor its browser, nor a process that took the
number of one of the program's that has ended. A fork of the program is not
the program: it neither ends the program's browser nor keeps it alive.
Chrome gets SIGTERM first, so its profile records a clean exit."""

import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time
import uuid

import pytest

from proctable import process_table, stat_of
from roads import TIME_SCALE, browser_mains, json_reply, like_jobs
from roads import chrome_processes as marked_browser_processes
from standins import version_env, version_feed
from standins.services import TdsStandin, tds_env
from standins.videosite import VideoSite

# The program as the launcher runs it, with the window driven by timers: it
# presses Run, and ends as told once the worker is inside the browser start
# (ChromeDriver runs and no session is up yet); or it runs on until it is
# killed, or until SIGUSR1 asks it to Stop and exit.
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

asked = []
signal.signal(signal.SIGUSR1, lambda *_: asked.append(True))

def on_request():
    if asked:
        app.run()  # Stop
        root.destroy()
    else:
        root.after(20, on_request)

app.run()
if ending == "run":
    root.after(20, on_request)
elif ending != "kill":
    root.after(2, watch)
root.mainloop()
"""

# The start of a program with a headless browser of its own on the profile
# folder named first on its command line.
WITH_A_BROWSER = r"""
import os, signal, subprocess, sys, time
import tavix

profile = sys.argv[1]
options = tavix._ChromeOptions()
options.headless = True
options.add_argument("--user-data-dir=" + profile)
driver = tavix.ChromeWithPrefs(profile, options=options)
"""

# A second copy of the program that a user starts from the first one's
# browser: its own browser, started by ChromeDriver (use_subprocess=False) on
# a profile folder of its own; it says "up" and quits the browser when its
# input closes.
SECOND_COPY = r"""
import sys
import tavix
options = tavix._ChromeOptions()
options.headless = True
options.add_argument("--user-data-dir=" + sys.argv[1])
driver = tavix.ChromeWithPrefs(sys.argv[1], options=options, use_subprocess=False)
print("up", flush=True)
sys.stdin.read()
driver.quit()
"""

# An app that the user opens from the browser: it notes a SIGTERM in a file,
# takes 3 s to save, and ends.
APP = r"""
import pathlib, signal, sys, time
def save(*_):
    pathlib.Path(sys.argv[1] + ".term").touch()
    time.sleep(3)
    pathlib.Path(sys.argv[1] + ".saved").touch()
    sys.exit(0)
signal.signal(signal.SIGTERM, save)
while True:
    time.sleep(1)
"""

JOB_FIELDS = dict(api_var="traodoisub", token_api_var="TDS-TOKEN", id_tiktok_var="777", mode_var="Love",
                  min_run="400", max_run="400", fake_check="0")  # a 20 s start wait


@pytest.fixture
def standins():
    site, tds, feed = VideoSite().start(), TdsStandin().start(), version_feed().start()
    site.login_manually()
    tds.reply("tiktok_like", json_reply(like_jobs(site, [31])))
    yield site, {**version_env(feed), **site.env(), **tds_env(tds), "TAVIX_TIME_SCALE": TIME_SCALE}
    for s in (site, tds, feed):
        s.stop()


def chrome_processes(mark):
    """The ChromeDriver and Chromium processes of this run's program whose
    processes carry `mark` (not its watchdog, whose command line is the program's)."""
    return [pid for pid in marked_browser_processes(f"TAVIX_E2E_MARK={mark}")
            if (st := stat_of(pid)) is not None and st[2] != "tavix-watchdog"]


def python_path():
    return os.pathsep.join(os.path.abspath(p) for p in sys.path if p)


def start_program(env, workdir, ending, mark):
    """The program in a process of its own; its browser processes carry `mark`."""
    env = {**os.environ, **env, "TAVIX_E2E_MARK": mark, "PYTHONPATH": python_path()}
    return subprocess.Popen([sys.executable, "-c", PROGRAM, ending, json.dumps(JOB_FIELDS)], env=env, cwd=workdir,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.05)


def environ_of(pid) -> dict:
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().decode(errors="replace").split("\0")
    return dict(e.split("=", 1) for e in entries if "=" in e)


def watchdogs(mark):
    """The watchdogs of the programs whose processes carry `mark`."""
    found = []
    for entry in os.listdir("/proc"):
        st = stat_of(entry) if entry.isdigit() else None
        if st is None or st[2] != "tavix-watchdog" or st[1] == "Z":
            continue
        try:
            if environ_of(entry).get("TAVIX_E2E_MARK") == mark:
                found.append(int(entry))
        except OSError:
            continue
    return found


def chrome_main(mark):
    mains = browser_mains(f"TAVIX_E2E_MARK={mark}")["chrome"]
    assert len(mains) == 1, mains
    return mains[0]


def ended_cleanly(profile):
    """Chrome's own record of how it last ended, in the profile folder."""
    state = json.loads((profile / "Local State").read_text())
    prefs = json.loads((profile / "Default" / "Preferences").read_text())
    return (state.get("user_experience_metrics", {}).get("stability", {}).get("exited_cleanly") is True
            and prefs.get("profile", {}).get("exit_type") != "Crashed")


def command_line(pid) -> bytes:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def alive(pid):
    st = stat_of(pid)
    return st is not None and st[1] != "Z"


@pytest.mark.parametrize("ending,code", [
    ("exit", 0),
    ("stop then exit", 0),
    ("crash", -signal.SIGSEGV),
    ("kill", -signal.SIGKILL),
])
def test_no_browser_outlives_the_program(standins, workdir, ending, code):
    site, env = standins
    mark = uuid.uuid4().hex  # this program's processes only
    program = start_program(env, workdir, ending, mark)
    try:
        if ending == "kill":  # mid-run: the browser is up and the job waits
            wait_for(lambda: program.poll() is not None or any(r.path == "/@user31/video/31" for r in site.requests),
                     60, "the job")
            assert program.poll() is None and chrome_processes(mark)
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
    wait_for(lambda: watchdogs(mark) == [], 15, "the watchdog to end")


@pytest.mark.parametrize("ending", ["kill", "stop then exit"])
def test_the_program_ends_its_own_browser_and_nothing_else(standins, workdir, tmp_path, ending):
    site, env = standins
    first_mark, second_mark = uuid.uuid4().hex, uuid.uuid4().hex
    (workdir / "first").mkdir()
    first = start_program(env, workdir / "first", "run", first_mark)
    others = []
    try:
        wait_for(lambda: first.poll() is not None or any(r.path == "/@user31/video/31" for r in site.requests),
                 60, "the first program's job")
        assert first.poll() is None
        chrome = chrome_main(first_mark)
        browser_env = environ_of(chrome)
        first_watchdog = watchdogs(first_mark)
        assert len(first_watchdog) == 1

        # Apps the user opens from the browser: in a session of their own, and in none.
        apps = {}
        for name, own_session in (("own session", True), ("no session", False)):
            note = str(tmp_path / name.replace(" ", "-"))
            apps[name] = (note, subprocess.Popen([sys.executable, "-c", APP, note], env=browser_env,
                                                 start_new_session=own_session))
            others.append(apps[name][1])
        # A second copy started from the browser, with its own browser.
        (tmp_path / "second").mkdir()
        second = subprocess.Popen([sys.executable, "-c", SECOND_COPY, str(tmp_path / "second" / "profile")],
                                  env={**browser_env, "TAVIX_E2E_MARK": second_mark, "PYTHONPATH": python_path()},
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        others.append(second)
        assert second.stdout.readline() == "up\n"
        second_browser = set(chrome_processes(second_mark))
        second_watchdog = watchdogs(second_mark)
        assert second_browser and len(second_watchdog) == 1

        if ending == "kill":
            first.send_signal(signal.SIGKILL)
            first.wait(10)
            # Chrome ends by its SIGTERM, the rest after it, all within seconds
            wait_for(lambda: chrome_processes(first_mark) == [], 6, "the first program's browser to end")
        else:
            first.send_signal(signal.SIGUSR1)
            assert first.wait(30) == 0
            assert chrome_processes(first_mark) == []
        wait_for(lambda: watchdogs(first_mark) == [], 15, "the first program's watchdog to end")
        assert ended_cleanly(workdir / "first" / "Selenium")

        for name, (note, app) in apps.items():
            assert app.poll() is None, f"the app in {name} was ended"
            assert not os.path.exists(note + ".term"), f"the app in {name} got SIGTERM"
        assert second.poll() is None and all(alive(p) for p in second_watchdog)
        assert set(chrome_processes(second_mark)) == second_browser, "the second copy's browser was touched"

        # The second copy's Chrome, started by ChromeDriver, also gets its
        # SIGTERM from the watchdog when that copy is killed.
        second.kill()
        second.wait()
        wait_for(lambda: chrome_processes(second_mark) == [], 15, "the second copy's browser to end")
        assert ended_cleanly(tmp_path / "second" / "profile")
    finally:
        for p in [first] + others:
            if p.poll() is None:
                p.kill()
                p.wait()


# Run as the first process of a PID namespace of its own: starts a browser,
# kills Chrome, lets an unrelated session leader take Chrome's old number
# (through ns_last_pid), then quits the browser. Prints what happened to the
# unrelated session.
NUMBER_TAKEN = WITH_A_BROWSER + r"""

def processes():  # pid -> (name, state, parent, group, session)
    table = {}
    for entry in os.listdir("/proc"):
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        if entry.isdigit():
            state, ppid, pgrp, sid = stat[stat.rindex(")") + 2:].split()[:4]
            table[int(entry)] = (stat[stat.index("(") + 1:stat.rindex(")")], state, int(ppid), int(pgrp), int(sid))
    return table

chrome = [pid for pid, (name, state, ppid, _, _) in processes().items()
          if ppid == os.getpid() and name == "chromium" and state != "Z"][0]
os.kill(chrome, signal.SIGKILL)
# The number is free once the program has collected Chrome and Chrome's
# session is empty: its helpers end by themselves, and this first process of
# the namespace collects them (ChromeDriver is the program's own to collect).
while any(chrome in (pid, pgrp, sid) for pid, (_, _, _, pgrp, sid) in processes().items()):
    for pid, (name, state, ppid, _, _) in processes().items():
        if ppid == os.getpid() and state == "Z" and name != "chromedriver":
            os.waitpid(pid, os.WNOHANG)
    time.sleep(0.01)
for _ in range(200):
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(chrome - 1))
    other = subprocess.Popen(["sh", "-c", "sleep 300 & exec sleep 301"], start_new_session=True)
    if other.pid == chrome:
        break
    other.kill()
    other.wait()
else:
    print("the number could not be taken")
    sys.exit(0)
while not [p for p, (_, _, ppid, _, _) in processes().items() if ppid == other.pid]:
    time.sleep(0.01)  # the leader's member of its session
member = [p for p, (_, _, ppid, _, _) in processes().items() if ppid == other.pid][0]
driver.quit()
time.sleep(1)  # a signal sent by the quit has landed by now
states = [processes().get(p, ("", "-"))[1] for p in (other.pid, member)]
print("leader", states[0], "member", states[1], "exit", other.poll())
"""


def test_a_number_taken_by_another_process_is_left_alone(tmp_path):
    unshare = shutil.which("unshare")
    if not unshare or os.geteuid() != 0:
        pytest.skip("needs unshare and root for a PID namespace of its own")
    env = {**os.environ, "PYTHONPATH": python_path()}
    run = subprocess.run([unshare, "--pid", "--fork", "--mount-proc", sys.executable, "-c", NUMBER_TAKEN,
                          str(tmp_path / "profile")], env=env, capture_output=True, text=True, timeout=120)
    if "unshare failed" in run.stderr or "Operation not permitted" in run.stderr:
        pytest.skip("no PID namespace here: " + run.stderr.strip())
    assert run.returncode == 0, run.stderr
    if run.stdout.strip() == "the number could not be taken":
        pytest.skip("the old number went to another process first")
    # both still run: neither was signalled, and the leader was not collected
    assert run.stdout.strip() == "leader S member S exit None", run.stdout


# The program with a browser of its own and a fork of it: the fork exits
# at once, or (as a worker of multiprocessing's fork start method) sleeps
# while the program is killed.
FORKED = WITH_A_BROWSER + r"""
ending = sys.argv[2]
child = os.fork()
if child == 0:
    if ending == "the fork exits":
        sys.exit(0)
    time.sleep(30)
    os._exit(0)
if ending == "the fork exits":
    os.waitpid(child, 0)
    print(driver.execute_script("return 2 + 2"), flush=True)
    driver.quit()
else:
    print(child, flush=True)
    time.sleep(60)
"""


def marked_env(mark, **more):
    return {**os.environ, "TAVIX_E2E_MARK": mark, "PYTHONPATH": python_path(), **more}


@pytest.mark.parametrize("ending", ["the fork exits", "the program is killed"])
def test_a_fork_of_the_program_is_not_the_program(tmp_path, ending):
    mark = uuid.uuid4().hex
    program = subprocess.Popen([sys.executable, "-c", FORKED, str(tmp_path / "profile"), ending],
                               env=marked_env(mark), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    fork = None
    try:
        if ending == "the fork exits":
            out, err = program.communicate(timeout=120)
            assert (program.returncode, out) == (0, "4\n"), err  # the browser still answers
        else:
            fork = int(program.stdout.readline())
            assert chrome_processes(mark)
            program.send_signal(signal.SIGKILL)
            program.wait(10)
            assert alive(fork)
            # the fork holds nothing that keeps the watchdog from seeing the program go
            wait_for(lambda: chrome_processes(mark) == [], 6, "the program's browser to end")
    finally:
        if fork:
            os.kill(fork, signal.SIGKILL)
        if program.poll() is None:
            program.kill()
            program.wait()
    wait_for(lambda: chrome_processes(mark) == [], 15, "the browser to end")


# The program with a browser started through the `chromium` on PATH; a line
# on its input quits the browser, the next one ends it.
WRAPPED = WITH_A_BROWSER + r"""
print("up", flush=True)
sys.stdin.readline()
driver.quit()
print("quit", flush=True)
sys.stdin.readline()
"""


@pytest.mark.parametrize("ending", ["quit of a hung Chrome", "kill"])
def test_a_browser_started_through_a_wrapper_is_ended_whole(tmp_path, ending):
    """A `chromium` that runs Chrome without exec, as a user's own script may."""
    (tmp_path / "bin").mkdir()
    wrapper = tmp_path / "bin" / "chromium"
    wrapper.write_text(f'#!/bin/sh\n{shutil.which("chromium")} "$@"\nexit $?\n')
    wrapper.chmod(0o755)
    mark = uuid.uuid4().hex

    def wrappers():
        return [pid for pid in process_table() if str(wrapper).encode() in command_line(pid)]

    def left():
        return chrome_processes(mark) + wrappers()

    program = subprocess.Popen([sys.executable, "-c", WRAPPED, str(tmp_path / "profile")],
                               env=marked_env(mark, PATH=f"{wrapper.parent}{os.pathsep}{os.environ['PATH']}"),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert program.stdout.readline() == "up\n"
        chrome = chrome_main(mark)
        assert stat_of(chrome)[0] in wrappers()
        if ending == "kill":
            program.send_signal(signal.SIGKILL)
            program.wait(10)
            wait_for(lambda: left() == [], 6, "the browser and its wrapper to end")
        else:
            os.kill(chrome, signal.SIGSTOP)  # neither closes when asked nor ends with SIGTERM
            program.stdin.write("\n")
            program.stdin.flush()
            assert program.stdout.readline() == "quit\n"
            assert left() == []
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        for pid in left():  # what a failing run left, stopped Chrome included
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
