"""End to end: the claim of TDS coins on the TDS web site (claim method
"Web"), in the browser that does the jobs, against the site's stand-in."""

import pytest

from roads import json_reply, like_jobs, road  # noqa: F401  (fixture)

WEB = dict(min_run="1", max_run="1", min_run_bot="1", max_run_bot="1", fake_check="0", id_tiktok_var="777",
           api_var="traodoisub", token_api_var="TDS-TOKEN", mode_var="Love", claim_xu="Web", react_cache="1",
           react_check_value=0, react_double_click_value=0, tds_usern="tdsuser", tds_password="tdspass")


def run_jobs(road, ids, **fields):
    road.site.login_manually()
    road.tds.reply("tiktok_like", json_reply(like_jobs(road.site, ids)), json_reply({"data": []}))
    road.start(**{**WEB, **fields})


def test_logs_in_once_then_finds_the_login(road, capfd):
    account, app = road.tds_account, road.app
    account.claim_amount = 500
    run_jobs(road, [1, 2])
    road.wait(lambda: app.claimed_job.get() == "Task nhận được: 2", what="two web claims")
    assert account.logins == [("tdsuser", True)]
    assert account.claims == ["tiktok_like", "tiktok_like"]
    assert road.tds.calls("TIKTOK_LIKE") == []
    assert app.balance_acc.get() == "Balance: 2000" and app.add_xu.get() == "Xu cộng: 1000"
    assert app.rate_text_var.get() == "Rate: 100% (1/1; Xu nhận: +500 xu)"
    out = capfd.readouterr().out
    first, second = out.split("Nhận được 500 xu | Balance: 1500 xu")
    assert "Đang đăng nhập traodoisub" in first and "Đã đăng nhập" in first
    assert "Đã đăng nhập trước đó" in second and "Đang đăng nhập traodoisub" not in second
    assert "Nhận được 500 xu | Balance: 2000 xu" in second
    road.stop()


def test_refused_password_ends_the_worker(road, capfd):
    app = road.app
    run_jobs(road, [1], tds_password="wrong")
    road.wait(lambda: not app.t.is_alive(), what="the worker to end")
    assert road.tds_account.logins == [("tdsuser", False)] and road.tds_account.claims == []
    assert app.key_thread_run is False
    assert "Sai mật khẩu" in capfd.readouterr().out
    assert app.stop_state is False and app.driver is not None  # ended by itself: the browser stays
    road.stop()
    road.configure(tds_password="tdspass")
    app.run()
    assert app.stop_state is False and app.t.is_alive()
    road.stop()


@pytest.mark.parametrize("button,amount,added,blocked", [
    (False, 700, 0, True),      # no claim-all button: nothing pressed, the balance unchanged
    (True, 0, 0, True),         # pressed, but nothing credited
    (True, 0, -500, False),     # the site reports less than the program held
], ids=["no button", "balance unchanged", "balance lower"])
def test_claim_outcomes(road, capfd, button, amount, added, blocked):
    account, app = road.tds_account, road.app
    account.claim_button, account.claim_amount = button, amount
    held = road.tds.xu

    def drop_balance(_kind, _amount):  # the balance the program held at start is then higher than the site's
        road.tds.xu = held - 500
    if added < 0:
        account.on_credit = drop_balance
    run_jobs(road, [1])
    road.wait(lambda: app.add_xu.get() != "Xu cộng: 0" or "Trạng thái: Tài khoản bị block vì nhận được 0 xu"
              in road.states, what="the measured claim")
    road.wait(lambda: app.claimed_job.get() != "Task nhận được: 0" or added == 0, what="the Rate")
    assert account.claims == (["tiktok_like"] if button else [])
    out = capfd.readouterr().out
    assert ("Đã nhận xu" in out) == button
    assert f"Nhận được {added} xu | Balance: {held + added} xu" in out
    assert app.add_xu.get() == f"Xu cộng: {added}"
    assert ("Tài khoản bị block: Vì 0 xu | Số job đã làm: 1" in out) == blocked
    assert ("Trạng thái: Tài khoản bị block vì nhận được 0 xu" in road.states) == blocked
    road.stop()
