"""The TDS web site's pages, mounted on a `Standin` that may serve the TDS
API too (so both share one base address and one account).

    account = add_tds_web(standin, TdsAccount(balance=1000, claim_amount=300))

- "/": the account menu image when the browser holds a session, else the
  login form (a right password logs in and goes back to "/"; a wrong one
  shows the form again).
- "/ex/tiktok_like/", "/ex/tiktok_follow/": earn pages with the claim-all
  button (when `claim_button`); each press adds `claim_amount` to `balance`
  and records the page's kind in `claims`.
"""

from __future__ import annotations

import html
import http.cookies
import secrets
import threading
from dataclasses import dataclass, field

from . import Reply, Request, Standin

EARN_PAGES = {"/ex/tiktok_like/": "tiktok_like", "/ex/tiktok_follow/": "tiktok_follow"}
_COOKIE = "tds_session"


@dataclass
class TdsAccount:
    username: str = "tdsuser"
    password: str = "tdspass"
    balance: int = 0                # what the API's profile reply reports as "xu"
    claim_amount: int = 0           # credited by each press of the claim-all button
    claim_button: bool = True
    claims: list = field(default_factory=list)   # earn-page kind of each press
    logins: list = field(default_factory=list)   # (user name, accepted) of each login
    sessions: set = field(default_factory=set)
    lock: threading.Lock = field(default_factory=threading.Lock, repr=False)
    on_credit: object = field(default=None, repr=False)   # called with (earn-page kind, amount) of each press

    def credit(self, kind: str):
        with self.lock:
            self.balance += self.claim_amount
            self.claims.append(kind)
        if self.on_credit:
            self.on_credit(kind, self.claim_amount)


def _page(title: str, body: str) -> Reply:
    doc = (f'<!doctype html><html><head><meta charset="utf-8"><title>{title}</title></head>'
           f"<body>{body}</body></html>")
    return Reply(200, doc, [("Content-Type", "text/html; charset=utf-8"), ("Cache-Control", "no-store")])


def _nav(account: TdsAccount) -> str:
    return ('<nav><a id="navbarDropdownUser" href="#"><div>'
            f'<img alt="{html.escape(account.username)}" width="32" height="32" '
            'src="data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==">'
            f"</div></a> <span>{html.escape(account.username)}</span> · "
            f'<span id="balance">{account.balance}</span> xu</nav>')


def _login_form(error: str = "") -> str:
    note = f'<p class="error">{html.escape(error)}</p>' if error else ""
    return ('<form method="post" action="/login">'
            '<input id="username" name="username" type="text" placeholder="Tài khoản">'
            '<input id="password" name="password" type="password" placeholder="Mật khẩu">'
            f'<button id="loginclick" type="submit">Đăng nhập</button>{note}</form>')


def add_tds_web(standin: Standin, account: TdsAccount | None = None) -> TdsAccount:
    """Mounts the pages. On a stand-in that also serves the API's profile
    ("xu"), the account starts from that balance and every press of the
    claim-all button credits it there too and pays the jobs of that kind
    reported through the API, as the real site does."""
    account = account or TdsAccount(balance=getattr(standin, "xu", 0))
    if hasattr(standin, "xu") and account.on_credit is None:
        def on_credit(kind, amount):
            standin.xu += amount
            unpaid = getattr(standin, "unpaid", {}).get(kind.upper())
            if unpaid is not None:
                unpaid.clear()
        account.on_credit = on_credit

    def logged_in(req: Request) -> bool:
        jar = http.cookies.SimpleCookie(req.headers.get("cookie", ""))
        return _COOKIE in jar and jar[_COOKIE].value in account.sessions

    def root(req: Request) -> Reply:
        if logged_in(req):
            return _page("Trao đổi sub", _nav(account) + "<main>Trang chủ</main>")
        return _page("Đăng nhập", _login_form())

    def login(req: Request) -> Reply:
        user = (req.form.get("username") or [""])[0]
        ok = user == account.username and (req.form.get("password") or [""])[0] == account.password
        account.logins.append((user, ok))
        if not ok:
            return _page("Đăng nhập", _login_form("Sai tài khoản hoặc mật khẩu"))
        token = secrets.token_hex(16)
        account.sessions.add(token)
        return Reply(303, "", [("Location", "/"), ("Set-Cookie", f"{_COOKIE}={token}; Path=/; HttpOnly; SameSite=Lax")])

    def earn(req: Request) -> Reply:
        if not logged_in(req):
            return Reply(303, "", [("Location", "/")])
        kind = EARN_PAGES[req.path]
        button = (f'<button id="nhanall" type="button" onclick="fetch(\'/ex/claim?kind={kind}\', '
                  "{method: 'POST'})\">Nhận tất cả</button>"
                  if account.claim_button else "")
        return _page("Kiếm xu", _nav(account) + f"<main><h1>{kind}</h1>{button}</main>")

    def claim(req: Request) -> Reply:
        kind = (req.query.get("kind") or [""])[0]
        if not logged_in(req) or kind not in EARN_PAGES.values():
            return Reply(403, {"error": "not allowed"})
        account.credit(kind)
        return Reply(200, {"success": 200})

    standin.script("GET", "/", root)
    standin.script("POST", "/login", login)
    for path in EARN_PAGES:
        standin.script("GET", path, earn)
    standin.script("POST", "/ex/claim", claim)
    return account
