"""End to end: the real window drives a real Chromium through whole runs
against the local stand-ins."""

from roads import Console, json_reply, like_jobs, road  # noqa: F401  (fixture)


def test_tds_love_with_api_claim(road, capfd):
    site, tds, app = road.site, road.tds, road.app
    site.login_manually()
    tds.reply("tiktok_like", json_reply(like_jobs(site, [11, 12])), json_reply({"data": []}))
    road.configure(token_api_var="TDS-TOKEN", id_tiktok_var="777", mode_var="Love", react_cache="2",
                   min_run="1", max_run="1", react_double_click_value=0, react_check_value=0)
    app.run()
    road.wait(lambda: len(tds.calls("TIKTOK_LIKE")) >= 1, what="the claim")
    road.wait(lambda: app.claimed_job.get() != "Task nhận được: 0", what="the Rate")
    assert sorted(site.likes) == ["11", "12"]
    assert [r.query["id"][0] for r in tds.calls("TIKTOK_LIKE_CACHE")] == ["11", "12"]
    assert road.rows() == [(site.video_url("11", "user11"), "Thành công"), (site.video_url("12", "user12"), "Thành công")]
    assert app.provider_usern.get() == "TDS/TTC username: tds_user"
    assert app.balance_acc.get() == "Balance: 2000" and app.add_xu.get() == "Xu cộng: 1000"
    assert app.rate_text_var.get() == "Rate: 100% (2/2; Xu nhận: +1000 xu)"
    assert app.claimed_job.get() == "Task nhận được: 2"
    app.run()  # Stop
    assert app.state.get() == "Trạng thái: Đã dừng"
    out = capfd.readouterr().out
    assert "Nhận được 1000 xu | Balance: 2000 xu" in out
    assert "Đang làm nhiệm vụ số: 2 | Tổng nhiệm vụ đã làm: 2" in out


# ---- shared set-up of the runs below ----------------------------------------

import json  # noqa: E402
import tkinter.messagebox  # noqa: E402

import pytest  # noqa: E402

from roads import chrome_processes  # noqa: E402
from standins.services import tds_countdown, ttc_comment_success  # noqa: E402

QUICK = dict(min_run="1", max_run="1", min_run_bot="1", max_run_bot="1", fake_check="0", id_tiktok_var="777")
TDS = dict(QUICK, api_var="traodoisub", token_api_var="TDS-TOKEN")
TTC = dict(QUICK, api_var="tuongtaccheo", token_api_var="TTC-TOKEN")


@pytest.fixture
def notices(monkeypatch):
    """The comment mode's notice box, closed at once."""
    shown = []
    monkeypatch.setattr(tkinter.messagebox, "showwarning", lambda title, text: shown.append(title))
    return shown


def follow_jobs(site, handles):
    return {"data": [{"id": str(i), "link": site.profile_url(h, "www")} for i, h in enumerate(handles, 101)]}


def tds_comment_jobs(site, ids, content):
    return [{"id": str(i), "link": site.video_url(str(i), f"user{i}"), "noidung": content} for i in ids]


def lines(capfd):
    return capfd.readouterr().out


# ---- roads ------------------------------------------------------------------

def test_tds_follow_with_web_claim(road, capfd):
    site, tds, app = road.site, road.tds, road.app
    site.login_manually()
    road.tds_account.claim_amount = 2000
    tds.reply("tiktok_follow", json_reply(follow_jobs(site, ["ann", "bob"])), json_reply({"data": []}))
    road.start(**TDS, mode_var="Follow", claim_xu="Web", follow_cache="2", var_4="Webdriver",
               tds_usern="tdsuser", tds_password="tdspass")
    road.wait(lambda: app.claimed_job.get() != "Task nhận được: 0", what="the Rate after the web claim")
    assert site.follows == ["ann", "bob"]
    assert [r.query["id"][0] for r in tds.calls("TIKTOK_FOLLOW_CACHE")] == ["101", "102"]
    assert tds.calls("TIKTOK_FOLLOW") == []  # no claim through the API
    assert road.tds_account.logins == [("tdsuser", True)] and road.tds_account.claims == ["tiktok_follow"]
    assert [r[1] for r in road.rows()] == ["Thành công", "Thành công"]
    assert app.balance_acc.get() == "Balance: 3000" and app.add_xu.get() == "Xu cộng: 2000"
    assert app.rate_text_var.get() == "Rate: 100% (2/2; Xu nhận: +2000 xu)"
    assert app.claimed_job.get() == "Task nhận được: 2"
    out = lines(capfd)
    assert "Đang đăng nhập traodoisub" in out and "Đã nhận xu" in out
    assert "Nhận được 2000 xu | Balance: 3000 xu" in out
    road.stop()


def test_tds_comment_claims_each_job(road, capfd, notices):
    site, tds, app = road.site, road.tds, road.app
    site.login_manually()
    # the ready-made comments as the text of a JSON array, and as the array itself
    jobs = tds_comment_jobs(site, [51], json.dumps(["Hay quá"], ensure_ascii=False)) + \
        tds_comment_jobs(site, [52], ["Hay quá"])
    tds.reply("tiktok_comment", json_reply(jobs), json_reply([]))
    road.start(**TDS, mode_var="Comment")
    assert notices == ["Thông tin"]
    road.wait(lambda: app.claimed_job.get() == "Task nhận được: 2", what="two paid comments")
    assert site.comments == [("51", "Hay quá"), ("52", "Hay quá")]
    assert [r.query["id"][0] for r in tds.calls("TIKTOK_COMMENT")] == ["51", "52"]
    assert tds.calls("TIKTOK_LIKE_CACHE") == [] and tds.calls("TIKTOK_FOLLOW_CACHE") == []
    assert app.rate_text_var.get() == "Rate: 100% (1/1; Xu nhận: +800 xu)"
    assert app.balance_acc.get() == "Balance: 2600"
    assert [r[1] for r in road.rows()] == ["Thành công", "Thành công"]
    assert "Nhận được 800 xu | Balance: 2600 xu" in lines(capfd)
    road.stop()


def test_ttc_follow_love_switches_kinds_and_claims_batches(road, capfd, workdir):
    site, ttc, app = road.site, road.ttc, road.app
    site.login_manually()
    ttc.reply("like_list", [{"idpost": str(i), "link": site.video_url(str(i), f"user{i}")} for i in (1, 2, 3)], [])
    ttc.reply("follow_list", [{"idpost": str(i), "link": f"fan{i}"} for i in (11, 12, 13)], [])
    road.start(**TTC, mode_var="Follow+Love", run_sw_value=1, run_before_num="2", react_cache="2",
               follow_cache="2", react_check_value=0, react_double_click_value=0, var_4="Javascript")
    # like 1, 2 (batch claimed), switch; follow 11, 12 (batch claimed), switch; like 3 from the kept list
    road.wait(lambda: site.likes == ["1", "2", "3"], what="the third like")
    road.wait(lambda: (workdir / "tiktok_react_cache.txt").exists()
              and (workdir / "tiktok_react_cache.txt").read_text() == "3", what="the pending like")
    assert [r.form["id"] for r in ttc.calls("like_claim")] == [["1,2"]]
    assert [r.form["id"] for r in ttc.calls("follow_claim")] == [["11,12"]]
    assert site.follows == ["fan11", "fan12"]
    assert len(ttc.calls("like_list")) >= 1 and len(ttc.calls("follow_list")) == 1
    assert (workdir / "tiktok_follow_cache.txt").read_bytes() == b""
    out = lines(capfd)
    assert out.index("Chuyển sang chế độ follow") < out.index("Chuyển sang chế độ tym")
    assert "Nhận được 1000 xu | Balance: 6000 xu" in out and "Nhận được 2000 xu | Balance: 8000 xu" in out
    assert app.claimed_job.get() == "Task nhận được: 4"
    road.stop()


def test_ttc_comment(road, capfd, notices):
    site, ttc, app = road.site, road.ttc, road.app
    site.login_manually()
    ttc.reply("comment_list", [{"idpost": "61", "link": site.video_url("61", "user61"), "nd": "Đẹp quá"}], [])
    ttc.reply("comment_claim", ttc_comment_success(1200))
    road.start(**TTC, mode_var="Comment")
    road.wait(lambda: app.claimed_job.get() != "Task nhận được: 0", what="the paid comment")
    assert site.comments == [("61", "Đẹp quá")]
    assert [r.form["id"] for r in ttc.calls("comment_claim")] == [["61"]]
    assert app.rate_text_var.get() == "Rate: 200% (2/1; Xu nhận: +1200 xu)"
    assert app.balance_acc.get() == "Balance: 6200"
    assert road.rows() == [(site.video_url("61", "user61"), "Thành công")]
    assert "Nhận được 1200 xu | Balance: 6200 xu" in lines(capfd)
    road.stop()


@pytest.mark.parametrize("how", ["driver quit", "window closed by the page"])
def test_recovery_after_the_browser_went_away(road, capfd, how):
    site, tds, app = road.site, road.tds, road.app
    site.login_manually()
    if how == "driver quit":
        tds.reply("tiktok_like", json_reply(like_jobs(site, [21])), json_reply(like_jobs(site, [22])),
                  json_reply({"data": []}))
    else:  # the first job replaces the start tab by a script-opened one, which the second job's page closes
        site.video("21").closes_window = True
        tds.reply("tiktok_like", json_reply(like_jobs(site, [20, 21])), json_reply(like_jobs(site, [22])),
                  json_reply({"data": []}))
    road.start(**{**TDS, "min_run": "40", "max_run": "40"},  # a 2 s start wait
               mode_var="Love", react_cache="5", react_check_value=0, react_double_click_value=0)
    road.wait(lambda: any(r.path == "/@user21/video/21" for r in site.requests), what="the job's page")
    first_browser = chrome_processes()
    if how == "driver quit":
        app.driver.quit()  # the browser dies under the running job; program_state stays true
    road.wait(lambda: any(r.query["id"] == ["22"] for r in tds.calls("TIKTOK_LIKE_CACHE")),
              what="the job after the recovery")
    assert app.program_state is True and app.t.is_alive()
    assert "21" not in site.likes and "22" in site.likes
    assert not set(chrome_processes()) & set(first_browser)
    out = lines(capfd)
    assert "Lỗi không xác định" in out and "Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)" in out
    road.stop()


def test_stop_in_the_start_wait_of_a_job(road, capfd):
    site, tds, app = road.site, road.tds, road.app
    console = Console(capfd)
    site.login_manually()
    tds.reply("tiktok_like", json_reply(like_jobs(site, [71])))
    road.start(**{**TDS, "min_run": "100", "max_run": "100"}, mode_var="Love")  # 5 s
    road.wait(lambda: "Vui lòng đợi 100s" in console(), what="the start wait")
    before = len(console())
    road.stop()  # the worker wakes to an emptied driver and ends
    assert site.likes == [] and tds.calls("TIKTOK_LIKE_CACHE") == []
    assert app.state.get() == "Trạng thái: Đã dừng"
    after = console()[before:]
    assert "Lỗi" not in after and "NoneType" not in after and "<class" not in after, after


def test_stop_in_the_comment_wait(road, notices, capfd):
    site, tds, app = road.site, road.tds, road.app
    console = Console(capfd)
    site.login_manually()
    tds.reply("tiktok_comment", json_reply(tds_comment_jobs(site, [81], "Xin chào")))
    road.start(**TDS, mode_var="Comment")
    road.wait(lambda: "Đợi 50s" in console(), what="the comment wait")
    # the page records the post through a request of its own, which may land just after the line
    road.wait(lambda: site.comments, timeout=30, what="the posted comment")
    at_stop = (list(site.comments), len(tds.calls("TIKTOK_COMMENT")))
    road.stop()  # inside the 50 s wait (2.5 s here; a slow machine may have let one job finish before)
    assert at_stop[0][0] == ("81", "Xin chào")
    # nothing more after the Stop: the comment in hand is neither claimed nor followed by another
    assert (site.comments, len(tds.calls("TIKTOK_COMMENT"))) == at_stop
    assert at_stop[1] <= len(at_stop[0])
    assert app.state.get() == "Trạng thái: Đã dừng"


def test_stop_in_a_countdown_wait(road, capfd):
    site, tds, app = road.site, road.tds, road.app
    site.login_manually()
    tds.reply("tiktok_like", json_reply(tds_countdown(100, "Vui lòng chờ")))  # 5 s
    road.start(**TDS, mode_var="Love")
    console = Console(capfd)
    road.wait(lambda: "Tạm dừng trong 100s" in console(), what="the countdown wait")
    road.stop()
    assert len(tds.calls("tiktok_like")) == 1
    assert "Vui lòng chờ" in console()


def test_run_again_while_the_stopped_worker_still_sleeps(road, capfd):
    site, tds, app = road.site, road.tds, road.app
    console = Console(capfd)
    site.login_manually()
    tds.reply("tiktok_like", json_reply(like_jobs(site, [91])), json_reply(like_jobs(site, [92])),
              json_reply({"data": []}))
    road.start(**{**TDS, "min_run": "100", "max_run": "100"}, mode_var="Love", react_cache="5",
               react_check_value=0, react_double_click_value=0)  # a 5 s start wait
    road.wait(lambda: "Vui lòng đợi 100s" in console(), what="the start wait")
    old = app.t
    app.run()  # Stop inside the sleep
    assert app.state.get() == "Trạng thái: Đã dừng" and old.is_alive()
    road.configure(min_run="1", max_run="1")
    app.run()  # and Run again at once: the old worker lives on until its sleep returns
    road.wait(lambda: not old.is_alive(), 30, "the old worker to end")
    road.wait(lambda: tds.calls("TIKTOK_LIKE_CACHE"), what="the new worker's job")
    # the old worker never touched the new browser: video 91 was not liked, 92 by the new worker
    assert site.likes == ["92"]
    assert [r.query["id"][0] for r in tds.calls("TIKTOK_LIKE_CACHE")] == ["92"]
    assert app.t.is_alive() and app.driver is not None
    road.stop()
