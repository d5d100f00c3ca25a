"""Local stand-ins of the two coin services (TDS and TTC).

Both are `Standin` servers: every request is recorded in `requests`. Replies
can be scripted per kind of request with `reply(kind, *replies)` (given in
order, the last one again and again; a reply may be a `Reply`, a dict or list
sent as JSON, a text, or a callable taking the `Request`; None, also as a
callable's answer, gives the default behaviour). Without a script each kind
has a plain default behaviour, close to the real service's.

Both check the credentials as the real services do: a refused token (TDS) or
a request without a logged-in session cookie (TTC) answers
{"status": "error", "mess": ...}.

JSON bodies are sent with their non-ASCII characters as UTF-8 (not as \\u
escapes): the client tests the raw body text for Vietnamese words.
"""

from __future__ import annotations

import json
import secrets
import threading
from http.cookies import SimpleCookie

from . import Reply, Request, Standin

VIDEO_DOMAIN = "localhost:8443"


def json_reply(obj, status: int = 200, headers=()) -> Reply:
    return Reply(status, json.dumps(obj, ensure_ascii=False),
                 [("Content-Type", "application/json; charset=utf-8"), *headers])


def _as_reply(reply) -> Reply:
    if isinstance(reply, Reply):
        return reply
    if isinstance(reply, (dict, list)):
        return json_reply(reply)
    return Reply(200, reply)


def _param(req: Request, key: str) -> str | None:
    values = req.query.get(key) or req.form.get(key)
    return values[0] if values else None


def refused(mess: str) -> Reply:
    return json_reply({"status": "error", "mess": mess})


class _Scripted(Standin):
    """A stand-in whose replies can be scripted per kind of request."""

    def __init__(self):
        super().__init__()
        self._scripts: dict[str, list] = {}
        self._state_lock = threading.Lock()

    def reply(self, kind: str, *replies):
        with self._state_lock:
            self._scripts[kind] = list(replies)

    def _scripted(self, kind: str, req: Request) -> Reply | None:
        with self._state_lock:
            queue = self._scripts.get(kind)
            if not queue:
                return None
            reply = queue.pop(0) if len(queue) > 1 else queue[0]
        if callable(reply):
            reply = reply(req)
        return None if reply is None else _as_reply(reply)


# ---- TDS -------------------------------------------------------------------

TDS_JOB_KINDS = ("tiktok_follow", "tiktok_like", "tiktok_comment")
TDS_RATES = {"TIKTOK_LIKE": 500, "TIKTOK_FOLLOW": 1000, "TIKTOK_COMMENT": 800}


def tds_jobs(n: int, kind: str = "tiktok_like", start: int = 1, comments=("Hay quá", "Tuyệt vời")):
    """A job list of n jobs with ids start, start + 1, ... (as texts)."""
    if kind == "tiktok_comment":
        return [{"id": str(start + i), "link": f"https://www.{VIDEO_DOMAIN}/@user{start + i}/video/{7000 + start + i}",
                 "noidung": list(comments)} for i in range(n)]
    if kind == "tiktok_follow":
        return {"data": [{"id": str(start + i), "link": f"https://www.{VIDEO_DOMAIN}/@user{start + i}"}
                         for i in range(n)]}
    return {"data": [{"id": str(start + i), "link": f"https://www.{VIDEO_DOMAIN}/@user{start + i}/video/{7000 + start + i}"}
                     for i in range(n)]}


def tds_countdown(seconds: int, error: str = "Thao tác quá nhanh, vui lòng thử lại sau") -> dict:
    return {"countdown": seconds, "error": error}


def tds_report(cache: int) -> dict:
    return {"success": 200, "cache": cache}


def tds_claim(xu: int, coins: int) -> dict:
    """A paid claim: the new balance and the coins paid ("+N Xu")."""
    return {"success": 200, "data": {"xu": xu, "msg": f"+{coins} Xu"}}


def tds_error(error: str = "Bạn chưa làm đủ nhiệm vụ") -> dict:
    """A one-entry reply: a failed claim, or a report without a count."""
    return {"error": error}


class TdsStandin(_Scripted):
    """The TDS API: GET "/api/" by the "fields" query (profile, tiktok_run,
    and the three job kinds) and GET "/api/coin/" by "type" (the report types
    TIKTOK_LIKE_CACHE / TIKTOK_FOLLOW_CACHE and the claim types TIKTOK_LIKE,
    TIKTOK_FOLLOW, TIKTOK_COMMENT). Script a kind by that field or type.

    Defaults: the profile shows `user` and `xu`; job lists are empty; a
    report adds the id to that kind's unpaid jobs and answers their count; a
    claim pays every unpaid job of its kind (a comment claim pays one) and
    adds the coins to `xu`, or answers a one-entry error when nothing is due.
    """

    def __init__(self, token: str = "TDS-TOKEN", user: str = "tds_user", xu: int = 1000):
        super().__init__()
        self.token, self.user, self.xu = token, user, xu
        self.unpaid: dict[str, list[str]] = {"TIKTOK_LIKE": [], "TIKTOK_FOLLOW": []}
        self.script("GET", "/api/", self._api)
        self.script("GET", "/api/coin/", self._coin)

    def calls(self, kind: str) -> list[Request]:
        """The requests of one kind (fields or type), in order."""
        with self._lock:
            return [r for r in self.requests if kind in (_param(r, "fields"), _param(r, "type"))]

    def _token_ok(self, req: Request) -> bool:
        return _param(req, "access_token") == self.token

    def _api(self, req: Request) -> Reply:
        if not self._token_ok(req):
            return refused("Access token không hợp lệ")
        fields = _param(req, "fields") or ""
        scripted = self._scripted(fields, req)
        if scripted:
            return scripted
        if fields == "profile":
            return json_reply({"success": 200, "data": {"user": self.user, "xu": str(self.xu)}})
        if fields == "tiktok_run":
            return json_reply({"success": 200, "data": {"id": _param(req, "id"), "msg": "Cấu hình thành công!"}})
        if fields in TDS_JOB_KINDS:
            return json_reply(tds_jobs(0, fields))
        return json_reply(tds_error("Fields không hợp lệ"))

    def _coin(self, req: Request) -> Reply:
        if not self._token_ok(req):
            return refused("Access token không hợp lệ")
        kind = _param(req, "type") or ""
        scripted = self._scripted(kind, req)
        if scripted:
            return scripted
        with self._state_lock:
            if kind.endswith("_CACHE") and kind[:-6] in self.unpaid:
                self.unpaid[kind[:-6]].append(_param(req, "id") or "")
                return json_reply(tds_report(len(self.unpaid[kind[:-6]])))
            if kind in TDS_RATES:
                due = 1 if kind == "TIKTOK_COMMENT" else len(self.unpaid[kind])
                if not due:
                    return json_reply(tds_error())
                if kind in self.unpaid:
                    self.unpaid[kind].clear()
                coins = due * TDS_RATES[kind]
                self.xu += coins
                return json_reply(tds_claim(self.xu, coins))
        return json_reply(tds_error("Type không hợp lệ"))


def tds_env(standin: TdsStandin) -> dict:
    return {"TAVIX_TDS_BASE": standin.base}


# ---- TTC -------------------------------------------------------------------

TTC_LISTS = {
    "/tiktok/kiemtien/subcheo/getpost.php": "follow_list",
    "/tiktok/kiemtien/getpost.php": "like_list",
    "/tiktok/kiemtien/cmtcheo/getpost.php": "comment_list",
}
TTC_CLAIMS = {
    "/tiktok/kiemtien/subcheo/nhantien.php": "follow_claim",
    "/tiktok/kiemtien/nhantien.php": "like_claim",
    "/tiktok/kiemtien/cmtcheo/nhantien.php": "comment_claim",
}
TTC_RATES = {"follow_claim": 1000, "like_claim": 500}


def ttc_jobs(n: int, kind: str = "like", start: int = 1, comment: str = "Hay quá"):
    """A job list of n jobs (kind "follow", "like" or "comment"); a follow
    job's link is the account handle alone."""
    jobs = []
    for i in range(start, start + n):
        if kind == "follow":
            jobs.append({"idpost": str(i), "link": f"user{i}"})
        else:
            job = {"idpost": str(i), "link": f"https://www.{VIDEO_DOMAIN}/@user{i}/video/{8000 + i}"}
            if kind == "comment":
                job["nd"] = comment
            jobs.append(job)
    return jobs


def ttc_comment_success(xu: int = 20) -> dict:
    return {"status": "success", "mess": f"Thành công, bạn được cộng {xu} xu"}


def ttc_batch_success(sodu) -> dict:
    """A paid batch claim; "sodu" is the coins credited."""
    return {"status": "success", "mess": "Thành công", "sodu": sodu}


def ttc_follow_none() -> dict:
    return {"status": "error", "mess": "Bạn chưa theo dõi nick nào"}


def ttc_like_none() -> dict:
    return {"status": "error", "mess": "Bạn chưa like video nào"}


def ttc_failure(mess: str = "Có lỗi xảy ra, vui lòng thử lại") -> dict:
    return {"status": "error", "mess": mess}


class TtcStandin(_Scripted):
    """The TTC endpoints. "/logintoken.php" (POST, form "access_token") always
    sets a new session cookie; the session is logged in when the token is
    right. The three lists (GET getpost.php) and three claims (POST
    nhantien.php, form "id") need a logged-in session cookie. Script the kinds
    "login", "follow_list", "like_list", "comment_list", "follow_claim",
    "like_claim", "comment_claim".

    Defaults: lists are empty; a comment claim pays 20; a batch claim pays
    its rate for each id of the "id" form field.
    """

    def __init__(self, token: str = "TTC-TOKEN", user: str = "ttc_user", sodu: int = 5000):
        super().__init__()
        self.token, self.user, self.sodu = token, user, sodu
        self.sessions: set[str] = set()
        self.script("POST", "/logintoken.php", self._login)
        for path in TTC_LISTS:
            self.script("GET", path, self._list)
        for path in TTC_CLAIMS:
            self.script("POST", path, self._claim)

    def calls(self, kind: str) -> list[Request]:
        paths = [p for p, k in {**TTC_LISTS, **TTC_CLAIMS, "/logintoken.php": "login"}.items() if k == kind]
        with self._lock:
            return [r for r in self.requests if r.path in paths]

    def _logged_in(self, req: Request) -> bool:
        cookie = SimpleCookie()
        try:
            cookie.load(req.headers.get("cookie", ""))
        except Exception:
            return False
        session = cookie.get("PHPSESSID")
        return session is not None and session.value in self.sessions

    def _login(self, req: Request) -> Reply:
        session = secrets.token_hex(8)
        set_cookie = ("Set-Cookie", f"PHPSESSID={session}; path=/")
        scripted = self._scripted("login", req)
        if scripted:
            if _param(req, "access_token") == self.token:
                self.sessions.add(session)
            return Reply(scripted.status, scripted.body, [*scripted.headers, set_cookie])
        if _param(req, "access_token") != self.token:
            return json_reply({"status": "error", "mess": "Access token không tồn tại hoặc đã hết hạn"},
                              headers=[set_cookie])
        self.sessions.add(session)
        return json_reply({"status": "success", "data": {"user": self.user, "sodu": self.sodu}}, headers=[set_cookie])

    def _list(self, req: Request) -> Reply:
        if not self._logged_in(req):
            return refused("Bạn chưa đăng nhập")
        return self._scripted(TTC_LISTS[req.path], req) or json_reply([])

    def _claim(self, req: Request) -> Reply:
        if not self._logged_in(req):
            return refused("Bạn chưa đăng nhập")
        kind = TTC_CLAIMS[req.path]
        scripted = self._scripted(kind, req)
        if scripted:
            return scripted
        ids = [i for i in (_param(req, "id") or "").split(",") if i]
        if not ids:
            return json_reply(ttc_failure())
        if kind == "comment_claim":
            return json_reply(ttc_comment_success(20))
        return json_reply(ttc_batch_success(TTC_RATES[kind] * len(ids)))


def ttc_env(standin: TtcStandin) -> dict:
    return {"TAVIX_TTC_BASE": standin.base}


# ---- Replies that are not what the program expects ------------------------

def server_error(obj) -> Reply:
    """HTTP 500 with the service's own error object."""
    return json_reply(obj, status=500)


def html_page(req: Request) -> Reply:
    """An HTML page in place of the JSON (a proxy's or a protection service's
    page), which names the address asked for, query included."""
    query = "&".join(f"{k}={v}" for k, vs in req.query.items() for v in vs)
    address = req.path + (f"?{query}" if query else "")
    return Reply(200, f"<!DOCTYPE html><html><head><title>Just a moment...</title></head><body>"
                      f"<p>Checking your browser before accessing {address}</p></body></html>",
                 [("Content-Type", "text/html; charset=utf-8")])


def cut_off(obj, keep: int | None = None) -> Reply:
    """A whole reply whose JSON text stops after `keep` bytes (half of it
    when None)."""
    data = json.dumps(obj, ensure_ascii=False).encode()
    return Reply(200, data[:len(data) // 2 if keep is None else keep], [("Content-Type", "application/json")])


def broken_off(obj) -> Reply:
    """The headers announce the whole JSON body; half of it comes, then the
    connection closes."""
    reply = json_reply(obj)
    reply.sent = len(reply.encoded()) // 2
    return reply
