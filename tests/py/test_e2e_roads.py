"""End to end: the real window drives a real Chromium through whole runs
against the local stand-ins."""

from roads import json_reply, road  # noqa: F401  (fixture)


def like_jobs(site, ids):
    return {"data": [{"id": str(i), "link": site.video_url(str(i), f"user{i}")} for i in ids]}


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
