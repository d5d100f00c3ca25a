import os
import shutil
import subprocess
import sys
import textwrap
import time

import pytest

from standins import Standin, version_env, version_feed


@pytest.fixture(scope="session", autouse=True)
def private_config(tmp_path_factory):
    """The per-user protection key of the tests lives in a folder of their own."""
    os.environ["XDG_CONFIG_HOME"] = str(tmp_path_factory.mktemp("config"))


@pytest.fixture(scope="session", autouse=True)
def display():
    """A virtual screen for the window tests (scripts/test.sh starts one; a
    bare pytest run gets its own)."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        pytest.skip("no DISPLAY and no Xvfb")
    n = 140 + os.getpid() % 50
    proc = subprocess.Popen([xvfb, f":{n}", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = f":{n}"
    for _ in range(300):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
        time.sleep(0.1)
    yield os.environ["DISPLAY"]
    proc.terminate()
    proc.wait()


@pytest.fixture
def feed():
    """A version feed answering "2.2.1", with the environment pointed at it."""
    with version_feed() as f:
        old = {k: os.environ.get(k) for k in version_env(f)}
        os.environ.update(version_env(f))
        yield f
        for k, v in old.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """A fresh working folder."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def root(display):
    import tkinter
    r = tkinter.Tk()
    yield r
    try:
        r.destroy()
    except tkinter.TclError:
        pass


@pytest.fixture
def app(root, feed, workdir):
    import tavix
    a = tavix.App(root)
    a.pack()
    yield a
    stop_worker(a)


def stop_worker(app):
    """Ends a test's worker and its browser, as Stop does."""
    app.program_state = False
    if hasattr(app, "t"):
        app.t.kill()
    if app.driver is not None:
        app.driver.quit()
        app.driver = None
    if hasattr(app, "t"):
        app.t.join(30)
    if app.driver is not None:  # a browser that came up while the worker was stopping
        app.driver.quit()
        app.driver = None


def set_fields(app, **fields):
    """Sets window fields: spin boxes and entries by widget, variables by name."""
    for name, value in fields.items():
        widget = getattr(app, name)
        if hasattr(widget, "insert") and hasattr(widget, "delete"):
            widget.delete(0, "end")
            widget.insert(0, str(value))
        else:
            widget.set(value)


def pump(root, seconds=0.0, until=None):
    """Runs the Tk event loop for a while, or until a condition holds."""
    end = time.monotonic() + seconds
    while True:
        root.update()
        if until is not None and until():
            return True
        if time.monotonic() >= end and until is None:
            return True
        if until is not None and time.monotonic() >= end:
            return False
        time.sleep(0.01)


def run_python(code: str, env: dict | None = None, cwd=None, timeout=60):
    """Runs a Python snippet in a child process with the test environment."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    full_env["PYTHONPATH"] = os.pathsep.join(
        [os.path.abspath(p) for p in full_env.get("PYTHONPATH", "").split(os.pathsep) if p] + sys.path)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, cwd=cwd,
                          capture_output=True, text=True, timeout=timeout)


def pytest_collection_modifyitems(items):
    """The end-to-end runs drive a real Chromium with every wait of the program
    twenty times shorter; on a loaded machine a browser can fall behind such a
    wait. They get two more tries; a real fault fails all three."""
    for item in items:
        if item.module.__name__.startswith("test_e2e_"):
            item.add_marker(pytest.mark.flaky(reruns=2))
