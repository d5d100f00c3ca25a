"""End to end: the browser dies under a running job; the recovery goes on in
a new browser, and nothing of the dead one is left, not even uncollected."""

import os
import signal
import time

import pytest

from proctable import stat_of
from roads import Console, browser_mains, chrome_processes, json_reply, like_jobs, road, zombie_browsers  # noqa: F401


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
    road.wait(lambda: stat_of(mains[victim][0]) is None, 30, "the killed process to be collected")
    assert "Lỗi không xác định" not in console()
    road.configure(min_run="1", max_run="1")
    app.save_cfg()  # the job after the recovery waits 1 s
    road.wait(lambda: "Lỗi không xác định" in console(), 60, "the recovery")
    assert time.monotonic() - killed < 120  # an error well within the 330 s of a command, not a hang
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
