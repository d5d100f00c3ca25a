"""What the program's own HTTP requests carry: the client's name, and no other
header of the program's own beyond what a service's protocol asks for."""

import pytest

from standins import VERSION_PATH
from standins.services import TdsStandin, TtcStandin, tds_env, ttc_env

CLIENT = "tavix/2.2.1"
# What the HTTP client puts on every request by itself.
TRANSPORT = {"host", "accept", "accept-encoding", "user-agent"}


def tds_list(app, monkeypatch):
    tds = TdsStandin().start()
    monkeypatch.setenv(*tds_env(tds).popitem())
    app.api, app.token, app.mode = 0, "TDS-TOKEN", "tiktok_like"
    app.get_task()
    return tds, set()


def ttc_list(app, monkeypatch):
    ttc = TtcStandin().start()
    monkeypatch.setenv(*ttc_env(ttc).popitem())
    app.api, app.mode = 1, "tiktok_like"
    app.headers = {"x-requested-with": "XMLHttpRequest", "cookie": "PHPSESSID=1"}
    app.get_task()
    return ttc, {"x-requested-with", "cookie"}  # the service's login headers


@pytest.mark.parametrize("send", [None, tds_list, ttc_list], ids=["version feed", "TDS", "TTC"])
def test_every_request_names_the_client(app, feed, monkeypatch, send):
    if send is None:
        server, own = feed, set()
        assert len(feed.received("GET", VERSION_PATH)) == 1  # the start-up check
    else:
        server, own = send(app, monkeypatch)
    try:
        assert server.requests
        for req in server.requests:
            assert req.headers.get("user-agent") == CLIENT, req.path
            assert set(req.headers) == TRANSPORT | own, req.path
    finally:
        if server is not feed:
            server.stop()
