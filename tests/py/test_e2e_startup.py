"""End to end: the worker's start-up in the real window with a real Chromium:
the video-site login (by hand, by the page form, by the frame form), the move
to a headless browser, the user-name label and the coin-service accounts."""

import pytest

from conftest import pump
from roads import Road, browser_command_lines, chrome_processes, road  # noqa: F401  (fixture)
from standins.videosite import VideoSite

TDS = dict(token_api_var="TDS-TOKEN", id_tiktok_var="777", mode_var="Love", api_var="traodoisub")
TTC = dict(token_api_var="TTC-TOKEN", id_tiktok_var="777", mode_var="Love", api_var="tuongtaccheo")


def started(road):
    road.wait(lambda: road.app.provider_usern.get() != "TDS/TTC username: None", what="the account set-up")
    road.wait(lambda: road.app.balance_acc.get() != "Balance: 0", what="the balance label")


def test_manual_login_and_tds_account(road, capfd):
    site, app = road.site, road.app
    road.start(**TDS)
    road.wait_state("Trạng thái: Đợi đăng nhập")
    assert app.provider_usern.get() == "TDS/TTC username: None"
    site.login_manually()  # the user logs in by hand in the opened browser
    started(road)
    assert app.tik_usern.get() == "Tiktok username: tester"
    assert app.provider_usern.get() == "TDS/TTC username: tds_user"
    assert app.balance_acc.get() == "Balance: 1000"
    assert road.states[:6] == ["Trạng thái: Đang khởi động", "Trạng thái: Đang khởi động ban đầu",
                               "Trạng thái: Đợi đăng nhập", "Trạng thái: Đã đăng nhập", "Trạng thái: Đã đăng nhập",
                               "Trạng thái: Đang đăng nhập"]
    assert "Trạng thái: Đang lấy thông tin" in road.states
    assert "Trạng thái: Đang lấy cookie" not in road.states
    runs = road.tds.calls("tiktok_run")
    assert len(runs) == 1 and runs[0].query["id"] == ["777"]
    assert site.logins == []
    out = capfd.readouterr().out
    assert "Đang lấy thông tin" in out and "Cấu hình thành công!" in out
    assert "Balance: 1000 | User: tds_user" in out
    assert all("--headless" not in line for line in browser_command_lines())
    road.stop()


@pytest.mark.parametrize("variant", [0, 1], ids=["page form", "frame form"])
def test_automatic_login(root, monkeypatch, workdir, capfd, variant):
    # the road's video site with the login form of the variant
    monkeypatch.setattr("roads.VideoSite", lambda: VideoSite(login_variant=variant, handle="the.tester_9"))
    road = Road(root, monkeypatch)
    try:
        road.start(**TDS, simple_g_val=1, tds_usern="tester", tds_password="secret")
        started(road)
        assert road.site.logins == [("tester", True)]
        assert road.app.tik_usern.get() == "Tiktok username: the.tester_9"  # the handle, not the login name
        assert "Trạng thái: Đợi đăng nhập" in road.states
        road.stop()
    finally:
        road.close()


def test_automatic_login_on_a_logged_in_profile_skips_the_form(road):
    site, app = road.site, road.app
    site.login_manually()
    road.start(**TDS)
    started(road)
    road.stop()
    site.logins.clear()
    road.states.clear()
    road.start(simple_g_val=1, tds_usern="tester", tds_password="secret")  # the profile keeps the login
    started_again = len(road.tds.calls("profile")) + 1
    road.wait(lambda: len(road.tds.calls("profile")) >= started_again, what="the second set-up")
    assert site.logins == [] and "Trạng thái: Đợi đăng nhập" not in road.states
    road.stop()


def test_headless_hand_off_carries_the_login(road, capfd):
    site, app = road.site, road.app
    site.login_manually()
    road.start(**TDS, hide_chrome_value=1)
    started(road)
    for text in ("Trạng thái: Đang lấy cookie", "Trạng thái: Đang khởi động chrome headless",
                 "Trạng thái: Đang load cookie"):
        assert text in road.states
    # the new browser is headless and logged in by the carried cookie alone
    assert app.tik_usern.get() == "Tiktok username: tester"
    lines = browser_command_lines()
    assert len(lines) == 1 and "--headless" in lines[0]
    assert site.logins == []
    road.stop()


def test_ttc_account(road, capfd):
    road.site.login_manually()
    road.start(**TTC)
    started(road)
    app = road.app
    assert app.provider_usern.get() == "TDS/TTC username: ttc_user"
    assert app.balance_acc.get() == "Balance: 5000"
    assert len(road.ttc.calls("login")) == 1 and road.ttc.calls("login")[0].form["access_token"] == ["TTC-TOKEN"]
    assert "Balance: 5000 | User: ttc_user" in capfd.readouterr().out
    road.stop()


def test_ttc_refused_token_ends_the_worker(road, capfd):
    road.site.login_manually()
    road.start(**{**TTC, "token_api_var": "WRONG"})
    app = road.app
    road.wait(lambda: len(road.ttc.calls("login")) == 1 and not app.t.is_alive(), what="the worker to end")
    out = capfd.readouterr().out
    assert "\x1b[1;31m Access token không tồn tại hoặc đã hết hạn\n" in out
    assert app.provider_usern.get() == "TDS/TTC username: None"
    assert app.stop_state is False and app.driver is not None  # the browser stays open
    first = app.t
    road.stop()  # the first press stops
    road.configure(token_api_var="TTC-TOKEN")
    app.run()    # only the second starts again
    assert app.t is not first and app.stop_state is False
    started(road)
    assert app.provider_usern.get() == "TDS/TTC username: ttc_user"
    road.stop()


def test_stop_in_the_login_wait(road):
    road.start(**TDS)
    road.wait_state("Trạng thái: Đợi đăng nhập")
    road.stop()
    assert road.tds.calls("profile") == []


def test_stop_while_the_browser_starts(road, capfd):
    road.start(**TDS)
    road.wait(chrome_processes, 60, "the browser to start")
    assert road.app.driver is None  # still starting
    road.stop()  # no browser is left behind
    pump(road.root, 0.2)  # window changes the worker may still have queued
    assert road.states == ["Trạng thái: Đang khởi động", "Trạng thái: Đã dừng"]  # no "Lỗi Webdriver"
    assert road.app.driver is None and road.tds.requests == []
    assert "Lỗi" not in capfd.readouterr().out
