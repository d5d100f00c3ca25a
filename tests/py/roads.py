"""Shared set-up of the end-to-end runs: the real window and a real Chromium
against the local stand-ins of the version feed, the video site and both
coin services, with every wait of the program made twenty times shorter."""

import os
import time
import uuid

import pytest

from conftest import pump, set_fields, stop_worker
from proctable import process_table
from standins import version_env, version_feed
from standins.services import TdsStandin, TtcStandin, json_reply, tds_env, ttc_env
from standins.tdsweb import add_tds_web
from standins.videosite import VideoSite

TIME_SCALE = "0.05"


# Every browser these tests start inherits this mark in its environment, so
# the checks below see only this session's browsers (other test runs may use
# Chromium on the same machine at the same time).
MARK = f"TAVIX_E2E_MARK={uuid.uuid4().hex}"
os.environ["TAVIX_E2E_MARK"] = MARK.split("=", 1)[1]


def _ours(mark=MARK):
    """(pid, command line) of the ChromeDriver and Chromium processes that carry
    the mark (this session's, unless another is given)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            if "chromedriver" not in cmd and "/usr/lib/chromium/" not in cmd:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark.encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append((entry, cmd))
    return found


def chrome_processes(mark=MARK):
    return [pid for pid, _ in _ours(mark)]


def _chrome_main(cmd):
    return cmd.startswith("/usr/lib/chromium/chromium ") and "--type=" not in cmd


def browser_command_lines():
    """The command lines of this session's Chromium main processes."""
    return [cmd for _, cmd in _ours() if _chrome_main(cmd)]


def browser_mains(mark=MARK):
    """{"driver": pids, "chrome": pids} of the ChromeDriver and Chromium main
    processes that carry the mark (this session's, unless another is given)."""
    mains = {"driver": [], "chrome": []}
    for pid, cmd in _ours(mark):
        if "chromedriver" in cmd:
            mains["driver"].append(int(pid))
        elif _chrome_main(cmd):
            mains["chrome"].append(int(pid))
    return mains


def zombie_browsers():
    """Browser processes that this process started, that ended and that were
    never collected."""
    return [pid for pid, (ppid, state, name) in process_table().items()
            if state == "Z" and ppid == os.getpid() and name.startswith("chrom")]


def no_browser_left(timeout=15):
    deadline = time.monotonic() + timeout
    while (chrome_processes() or zombie_browsers()) and time.monotonic() < deadline:
        time.sleep(0.2)
    return chrome_processes() == [] and zombie_browsers() == []


class Road:
    """One end-to-end run: stand-ins, the App in a real window, and helpers."""

    def __init__(self, root, monkeypatch):
        self.root = root
        self.site = VideoSite().start()
        self.tds = TdsStandin().start()
        self.tds_account = add_tds_web(self.tds)
        self.ttc = TtcStandin().start()
        self.feed = version_feed().start()
        env = {**version_env(self.feed), **self.site.env(), **tds_env(self.tds), **ttc_env(self.ttc),
               "TAVIX_TIME_SCALE": TIME_SCALE}
        for k, v in env.items():
            monkeypatch.setenv(k, v)
        import tavix
        self.app = tavix.App(root)
        self.app.pack()
        self.states = []   # every text the status line showed, in order
        self.app.state.trace_add("write", lambda *_: self.states.append(self.app.state.get()))

    def configure(self, **fields):
        """Sets window fields: spin boxes and entries by widget, variables by name."""
        set_fields(self.app, **fields)

    def wait(self, condition, timeout=120, what="the condition"):
        if not pump(self.root, timeout, until=condition):
            raise AssertionError(f"timed out waiting for {what}; status: {self.app.state.get()}")

    def start(self, **fields):
        """Sets the fields and presses Run/Stop to start."""
        self.configure(**fields)
        assert self.app.stop_state
        self.app.run()

    def stop(self):
        """Presses Run/Stop to stop, and checks that the worker and its browser are gone."""
        app = self.app
        assert app.stop_state is False
        app.run()
        assert app.state.get() == "Trạng thái: Đã dừng"
        assert app.stop_state is True and app.program_state is False and app.driver is None
        self.wait(lambda: not app.t.is_alive(), 30, "the worker to end")
        assert no_browser_left(), "a browser outlived the Stop"

    def wait_state(self, text, timeout=120):
        self.wait(lambda: text in self.states, timeout, repr(text))

    def rows(self):
        tv = self.app.treeview
        return [tuple(str(v) for v in tv.item(i, "values")) for i in tv.get_children()]

    def close(self):
        stop_worker(self.app)
        for s in (self.site, self.tds, self.ttc, self.feed):
            s.stop()


def like_jobs(site, ids):
    return {"data": [{"id": str(i), "link": site.video_url(str(i), f"user{i}")} for i in ids]}


class Console:
    """The console output so far, read while the run goes on.

    The worker writes to file descriptor 1 whenever it likes. capfd.readouterr()
    rewinds that descriptor's file, reads it and cuts it back to nothing: a line
    written meanwhile is cut away with it, or lands at the start and hides what
    was there. So the capture file is only read here, at an offset of our own,
    and never rewound nor cut; the writers' position is left alone. A test that
    reads the console through this reads capfd in no other way."""

    def __init__(self, capfd):
        self.capfd = capfd  # keeps file descriptor 1 on a capture file for the test
        self.offset, self.pending, self.text = 0, b"", ""

    def __call__(self) -> str:
        while chunk := os.pread(1, 1 << 16, self.offset):
            self.offset += len(chunk)
            self.pending += chunk
        # whole lines only: a line still being written may show only its start
        cut = self.pending.rfind(b"\n") + 1
        self.text += self.pending[:cut].decode()
        self.pending = self.pending[cut:]
        return self.text


@pytest.fixture
def road(root, monkeypatch, workdir):
    r = Road(root, monkeypatch)
    yield r
    r.close()
    assert no_browser_left(), "a browser outlived the run"
