"""The coin-service stand-ins answer and record as the client expects."""

import json
import urllib.parse
import urllib.request

import pytest

from standins.services import (TdsStandin, TtcStandin, tds_countdown, tds_jobs, ttc_follow_none, ttc_jobs)


def get(url, headers=None):
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
        return r.read().decode(), r.headers


def post(url, fields, headers=None):
    data = urllib.parse.urlencode(fields).encode()
    with urllib.request.urlopen(urllib.request.Request(url, data=data, headers=headers or {}), timeout=10) as r:
        return r.read().decode(), r.headers


@pytest.fixture
def tds():
    with TdsStandin(token="T&1", xu=1000) as s:
        yield s


@pytest.fixture
def ttc():
    with TtcStandin(token="K1") as s:
        yield s


def test_tds_token_scripts_and_coin_flow(tds):
    api = tds.base + "/api/"
    token = "&access_token=" + urllib.parse.quote("T&1")
    assert json.loads(get(api + "?fields=profile" + token)[0]) == {"success": 200, "data": {"user": "tds_user", "xu": "1000"}}
    assert json.loads(get(api + "?fields=profile&access_token=T")[0])["status"] == "error"

    tds.reply("tiktok_like", tds_countdown(30), tds_jobs(3))
    assert json.loads(get(api + "?fields=tiktok_like" + token)[0]) == tds_countdown(30)
    assert len(json.loads(get(api + "?fields=tiktok_like" + token)[0])["data"]) == 3

    coin = tds.base + "/api/coin/?type="
    assert json.loads(get(coin + "TIKTOK_LIKE_CACHE&id=11" + token)[0])["cache"] == 1
    assert json.loads(get(coin + "TIKTOK_LIKE_CACHE&id=12" + token)[0])["cache"] == 2
    paid = json.loads(get(coin + "TIKTOK_LIKE&id=TIKTOK_LIKE_API" + token)[0])
    assert paid == {"success": 200, "data": {"xu": 2000, "msg": "+1000 Xu"}}
    assert len(json.loads(get(coin + "TIKTOK_LIKE&id=TIKTOK_LIKE_API" + token)[0])) == 1  # nothing due
    assert [r.query["id"][0] for r in tds.calls("TIKTOK_LIKE_CACHE")] == ["11", "12"]


def test_ttc_session_lists_and_claims(ttc):
    assert json.loads(get(ttc.base + "/tiktok/kiemtien/getpost.php")[0])["status"] == "error"

    body, headers = post(ttc.base + "/logintoken.php", {"access_token": "wrong"})
    assert json.loads(body)["status"] == "error" and headers["Set-Cookie"]
    body, headers = post(ttc.base + "/logintoken.php", {"access_token": "K1"})
    assert json.loads(body) == {"status": "success", "data": {"user": "ttc_user", "sodu": 5000}}
    login = {"x-requested-with": "XMLHttpRequest", "cookie": headers["Set-Cookie"]}

    ttc.reply("follow_list", ttc_jobs(2, "follow"))
    jobs = json.loads(get(ttc.base + "/tiktok/kiemtien/subcheo/getpost.php", login)[0])
    assert jobs == [{"idpost": "1", "link": "user1"}, {"idpost": "2", "link": "user2"}]

    body, _ = post(ttc.base + "/tiktok/kiemtien/cmtcheo/nhantien.php", {"id": "9"}, login)
    assert "Thành công" in body and "bạn được cộng 20 xu" in body  # raw UTF-8, not \\u escapes
    body, _ = post(ttc.base + "/tiktok/kiemtien/nhantien.php", {"id": "1,2,3"}, login)
    assert json.loads(body)["sodu"] == 1500
    ttc.reply("follow_claim", ttc_follow_none())
    body, _ = post(ttc.base + "/tiktok/kiemtien/subcheo/nhantien.php", {"id": "1,2"}, login)
    assert "Bạn chưa theo dõi nick nào" in body
    assert [r.form["id"][0] for r in ttc.calls("follow_claim")] == ["1,2"]
    assert ttc.calls("follow_list")[0].headers["x-requested-with"] == "XMLHttpRequest"
