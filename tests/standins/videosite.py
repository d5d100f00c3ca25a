"""The video site's stand-in: HTTPS on loopback with a throwaway certificate.

Chrome resolves *.localhost to loopback, so the program reaches the site as
https://www.localhost:PORT and https://us.localhost:PORT (its video-site
domain setting is then "localhost:PORT"). Pages:

- "/vi-VN" (and "/"): the start page, with the account control when the
  browser holds a session, else the header login button that opens the login
  form (on the page, or inside a frame, as `login_variant` says). The bare
  host's root sends the browser to the start page.
- "/@USER/video/ID": a video page (like controls, video elements, liked state,
  comment editor and post button), configured per id with `Video`.
- "/@HANDLE": a profile page with the follow button, configured with `Profile`.

What the pages do is recorded here: `likes`, `unlikes`, `follows`,
`withdrawals`, `comments` and `logins`.
"""

from __future__ import annotations

import atexit
import copy
import http.cookies
import json
import re
import secrets
import shutil
import ssl
import subprocess
import tempfile
import threading
from dataclasses import dataclass

from . import Reply, Request, Standin
from .dom import Page

# The elements the program looks for.
MARKER = '//*[@id="app"]/div[1]/div/div[2]/div[4]'
LOGIN_BUTTON = '//*[@id="app"]/div[1]/div/div[2]/button'
LOGIN_FRAME = '/html/body/div[7]/div[2]/div/iframe'
PROFILE_LINK = '//*[@id="app"]/div[1]/div/div[2]/div[4]/div/ul/li[1]/a'
# Login form steps, variant 0 (on the page) and variant 1 (inside the frame).
LOGIN_CHOICE = ('//*[@id="loginContainer"]/div/div/a[2]/div', '//*[@id="root"]/div/div[1]/div/div[1]/div[2]/div[2]')
LOGIN_LINK = ('//*[@id="loginContainer"]/div/form/div[2]/a', '//*[@id="root"]/div/div[1]/form/div[1]/a')
LOGIN_USER = ('//*[@id="loginContainer"]/div/form/div[3]/input', '//*[@id="root"]/div/div[1]/form/div[2]/div/input')
LOGIN_PASSWORD = ('//*[@id="loginContainer"]/div/form/div[4]/div/input',
                  '//*[@id="root"]/div/div[1]/form/div[3]/div/input')
LOGIN_SUBMIT = ('//*[@id="loginContainer"]/div/form/button', '//*[@id="root"]/div/div[1]/form/button')
OVERLAY = '//*[@id="app"]/div[2]/div[2]/div[2]/div[1]/div[1]'
LIKE_CONTROLS = ('//*[@id="app"]/div[2]/div[2]/div[1]/div/div[1]/div[1]/div[3]/button[1]',
                 '//*[@id="app"]/div[2]/div[2]/div[1]/div[1]/div/div[2]/div[2]/button[1]')
LIKED = '//*[@filter="url(#LikeRedShadowColor_filter0_d)"]'
VIDEOS = ('//*[@id="app"]/div[2]/div[2]/div[1]/div[2]/div[1]/div[1]/div[1]/div[3]',
          '//*[@id="app"]/div[2]/div[2]/div[1]/div/div/div[2]/div[1]/div/div[1]/img',
          '//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[1]/div[1]/div[2]')
COMMENT_AREA = '//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div'
COMMENT_EDITOR = ('//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[1]/div'
                  '/div[1]/div/div/div/div/div/div/div/span')
POST_BUTTON = '//*[@id="app"]/div[2]/div[2]/div[1]/div[3]/div[1]/div[3]/div[1]/div/div/div[2]'
FOLLOW_BUTTON = '//*[@id="app"]/div[2]/div[2]/div/div[1]/div[1]/div[2]/div/div[1]/button'

_HEART_BOX = '//*[@id="app"]/div[2]/div[2]/div[1]/div[4]'
_PROFILE_VIDEOS = '//*[@id="app"]/div[2]/div[2]/div[1]/div[2]'
_PIXEL = "data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw=="
_COOKIE = "sessionid"


@dataclass
class Video:
    """How one video page looks and behaves."""
    like_controls: tuple = (1, 2)   # which like-control XPaths exist (1, 2)
    videos: tuple = (1, 2, 3)       # which video-element XPaths exist (1, 2, 3)
    deleted: bool = False           # no like controls, videos or comments
    liked: bool = False             # the liked state shows
    likes_to_hold: int = 1          # the like shows after a reload once liked this often
    likes: int = 0                  # likes received so far
    comments: bool = True           # comment area, editor and post button
    editor: bool = True
    post_button: bool = True
    closes_window: bool = False     # the page's script closes its window soon after loading


@dataclass
class Profile:
    """How one profile page looks and behaves."""
    exists: bool = True             # False: no follow button
    private: bool = False           # a press asks ("Requested") instead of following
    followed: bool = False          # the button shows "" (empty)
    requested: bool = False         # the button shows "Requested"
    follows_to_hold: int = 1        # the follow shows after a reload once made this often
    follows: int = 0
    text: str | None = None         # a button text of its own; presses do nothing


_CSS = """
body{margin:0;font:14px sans-serif}
[data-role]{box-sizing:border-box}
[data-role=account]{position:absolute;top:5px;left:700px;width:40px;height:40px;background:#ccc}
[data-role=account-menu]{position:absolute;top:45px;left:0;width:160px;background:#fff;border:1px solid #888}
[data-role=login-button]{position:absolute;top:8px;left:580px;width:100px;height:34px}
[data-role=login-modal]{position:absolute;top:60px;left:300px;width:440px;height:440px;background:#fff;border:1px solid #888}
iframe{width:420px;height:420px;border:0}
[data-role=overlay]{position:absolute;top:420px;left:360px;width:120px;height:40px;background:#eee}
[data-act=video]{position:absolute;top:60px;left:0;width:338px;height:600px;background:#222;display:block}
[data-role=like-1]{position:absolute;top:60px;left:360px;width:80px;height:40px}
[data-role=like-2]{position:absolute;top:110px;left:360px;width:80px;height:40px}
[data-role=liked] svg{position:absolute;top:70px;left:450px;width:20px;height:20px}
[data-role=comment-area]{position:absolute;top:170px;left:360px;width:400px;min-height:80px;border:1px solid #888}
[contenteditable]{min-height:30px;outline:1px dotted #888}
[data-role=comment-editor]{display:inline-block;min-width:300px;min-height:20px}
[data-role=post]{position:absolute;top:270px;left:360px;width:80px;height:30px;border:1px solid #888;cursor:pointer}
[data-role=follow]{position:absolute;top:80px;left:20px;width:120px;height:36px}
video{position:absolute;top:140px;left:20px;width:200px;height:120px;background:#222}
"""

_JS = r"""
const post = (path, data) => fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                          body: JSON.stringify(data)});
// What the page records reaches the stand-in before the event handler ends,
// so it is in by the time the browser command that caused it returns.
function record(path, data) {
  const x = new XMLHttpRequest();
  x.open('POST', path, false);
  x.setRequestHeader('Content-Type', 'application/json');
  x.send(JSON.stringify(data));
}
const show = (name) => document.querySelectorAll('template[data-lazy="' + name + '"]')
  .forEach(t => t.replaceWith(t.content.cloneNode(true)));
const liked = () => document.querySelector('[data-role=liked] g') !== null;
function like() {
  if (liked()) return;
  show('liked');
  record('/__standin/like', {video: PAGE.video});
}
function unlike() {
  const box = document.querySelector('[data-role=liked]');
  const tpl = document.createElement('template');
  tpl.dataset.lazy = 'liked';
  tpl.content.append(...box.childNodes);
  box.append(tpl);
  record('/__standin/unlike', {video: PAGE.video});
}
function follow(b) {
  if (PAGE.custom) return;
  const t = b.textContent;
  if (t === 'Follow') {
    b.textContent = PAGE.private ? 'Requested' : '';
    record('/__standin/follow', {user: PAGE.user});
  } else if (t === 'Requested') {
    b.textContent = 'Follow';
    record('/__standin/withdraw', {user: PAGE.user});
  }
}
async function login(b) {
  const [user, password] = [...b.closest('form').querySelectorAll('input')].map(i => i.value);
  const r = await post('/__standin/auth', {username: user, password: password});
  if (r.ok) { top.location.reload(); return; }
  let p = b.closest('form').querySelector('p');
  if (!p) { p = document.createElement('p'); b.closest('form').append(p); }
  p.textContent = 'Tên người dùng hoặc mật khẩu không đúng';
}
document.addEventListener('click', e => {
  const el = e.target.closest('[data-act]');
  if (!el) return;
  switch (el.dataset.act) {
    case 'menu': show('menu'); break;
    case 'login-open': show('login'); break;
    case 'choose': show('form'); break;
    case 'use-name': e.preventDefault(); show('fields'); break;
    case 'login': login(el); break;
    case 'overlay': el.remove(); break;
    case 'like': liked() ? unlike() : like(); break;
    case 'follow': follow(el); break;
    case 'post': record('/__standin/comment', {video: PAGE.video,
      text: document.querySelector('[data-role=comment-editor]')?.textContent ?? ''}); break;
  }
});
document.addEventListener('dblclick', e => { if (e.target.closest('[data-act=video]')) like(); });
document.addEventListener('paste', e => {
  const box = e.target.closest && e.target.closest('[contenteditable]');
  if (!box) return;
  e.preventDefault();
  box.querySelector('[data-role=comment-editor]').textContent = e.clipboardData.getData('text');
});
if (PAGE.close) setTimeout(() => window.close(), 200);
if (PAGE.poll) setInterval(async () => {
  const r = await fetch('/__standin/session');
  if ((await r.json()).logged_in) location.reload();
}, 500);
"""


_cert_lock = threading.Lock()
_cert: tuple[str, str] | None = None


def _certificate() -> tuple[str, str]:
    """A throwaway self-signed certificate for localhost and *.localhost, made
    once per process in a temporary folder that goes at exit."""
    global _cert
    with _cert_lock:
        if _cert is None:
            folder = tempfile.mkdtemp(prefix="videosite-")
            atexit.register(shutil.rmtree, folder, True)
            cert, key = f"{folder}/cert.pem", f"{folder}/key.pem"
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                            "-addext", "subjectAltName=DNS:localhost,DNS:*.localhost"],
                           check=True, capture_output=True)
            _cert = cert, key
        return _cert


class VideoSite(Standin):
    def __init__(self, username: str = "tester", password: str = "secret", handle: str | None = None,
                 login_variant: int = 0):
        super().__init__("127.0.0.1", 0)
        self.username, self.password = username, password
        self.handle = handle or username
        self.login_variant = login_variant
        self.overlay = False
        self.default_video = Video()
        self.default_profile = Profile()
        self.videos: dict[str, Video] = {}
        self.profiles: dict[str, Profile] = {}
        self.likes: list[str] = []
        self.unlikes: list[str] = []
        self.follows: list[str] = []
        self.withdrawals: list[str] = []
        self.comments: list[tuple[str, str]] = []
        self.logins: list[tuple[str, bool]] = []
        self._sessions: set[str] = set()
        self._manual = False
        self._mutex = threading.RLock()
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*_certificate())
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True, do_handshake_on_connect=False)
        self.domain = f"localhost:{self.port}"
        self.base = f"https://www.{self.domain}"
        self.start_url = f"{self.base}/vi-VN"

    # ---- for tests -------------------------------------------------------

    def env(self) -> dict:
        return {"TAVIX_VIDEO_DOMAIN": self.domain, "TAVIX_TEST_TRUST_LOCAL_CERT": "1"}

    def video(self, vid: str) -> Video:
        with self._mutex:
            return self.videos.setdefault(str(vid), copy.deepcopy(self.default_video))

    def profile(self, handle: str) -> Profile:
        with self._mutex:
            return self.profiles.setdefault(handle, copy.deepcopy(self.default_profile))

    def video_url(self, vid: str, user: str = "someone", host: str = "www") -> str:
        return f"https://{host}.{self.domain}/@{user}/video/{vid}"

    def profile_url(self, handle: str, host: str = "us") -> str:
        return f"https://{host}.{self.domain}/@{handle}"

    def login_manually(self):
        """Plays a user logging in by hand: the start page logs in at its next poll."""
        with self._mutex:
            self._manual = True

    def log_out(self):
        """Forgets every session (browsers holding a cookie are logged out)."""
        with self._mutex:
            self._sessions.clear()
            self._manual = False

    # ---- serving ---------------------------------------------------------

    def _reply_for(self, req: Request) -> Reply:
        if (req.method, req.path) in self._routes:
            return super()._reply_for(req)
        with self._lock:
            self.requests.append(req)
        with self._mutex:
            return self._route(req)

    def _route(self, req: Request) -> Reply:
        host = req.headers.get("host", "").split(":")[0]
        if req.method == "POST" and req.path.startswith("/__standin/"):
            return self._record(req.path[len("/__standin/"):], req)
        if req.method != "GET":
            return Reply(405, "")
        if req.path == "/__standin/session":
            return self._session_poll(req)
        if host == "localhost":
            return Reply(302, "", [("Location", self.start_url)])
        if req.path in ("/", "/vi-VN"):
            return self._html(self._start_page(self._logged_in(req)))
        if req.path == "/__standin/login-frame":
            return self._html(self._frame_page())
        m = re.fullmatch(r"/@([^/]+)/video/([^/]+)", req.path)
        if m:
            return self._html(self._video_page(m.group(1), m.group(2), self._logged_in(req)))
        m = re.fullmatch(r"/@([^/]+)/?", req.path)
        if m:
            return self._html(self._profile_page(m.group(1), self._logged_in(req)))
        return Reply(404, "no such stand-in page")

    def _logged_in(self, req: Request) -> bool:
        jar = http.cookies.SimpleCookie(req.headers.get("cookie", ""))
        return _COOKIE in jar and jar[_COOKIE].value in self._sessions

    def _new_session(self) -> tuple[str, str]:
        token = secrets.token_hex(16)
        self._sessions.add(token)
        return "Set-Cookie", f"{_COOKIE}={token}; Path=/; Max-Age=86400; Secure; HttpOnly; SameSite=Lax"

    def _session_poll(self, req: Request) -> Reply:
        if self._logged_in(req):
            return Reply(200, {"logged_in": True})
        if self._manual:
            return Reply(200, {"logged_in": True}, [self._new_session()])
        return Reply(200, {"logged_in": False})

    def _record(self, what: str, req: Request) -> Reply:
        try:
            data = json.loads(req.body or b"{}")
        except ValueError:
            return Reply(400, "")
        if what == "auth":
            ok = data.get("username") == self.username and data.get("password") == self.password
            self.logins.append((data.get("username", ""), ok))
            return Reply(200, {"ok": True}, [self._new_session()]) if ok else Reply(401, {"ok": False})
        if what in ("like", "unlike", "comment"):
            vid = str(data.get("video", ""))
            v = self.video(vid)
            if what == "like":
                self.likes.append(vid)
                v.likes += 1
                v.liked = v.likes >= v.likes_to_hold
            elif what == "unlike":
                self.unlikes.append(vid)
                v.liked = False
            else:
                self.comments.append((vid, data.get("text", "")))
            return Reply(200, {"ok": True})
        if what in ("follow", "withdraw"):
            handle = data.get("user", "")
            p = self.profile(handle)
            if what == "withdraw":
                self.withdrawals.append(handle)
                p.requested = False
            elif p.private:
                self.follows.append(handle)
                p.requested = True
            else:
                self.follows.append(handle)
                p.follows += 1
                p.followed = p.follows >= p.follows_to_hold
            return Reply(200, {"ok": True})
        return Reply(404, "")

    # ---- pages -----------------------------------------------------------

    @staticmethod
    def _html(page: Page) -> Reply:
        return Reply(200, page.render(), [("Content-Type", "text/html; charset=utf-8"), ("Cache-Control", "no-store")])

    def _page(self, title: str, logged_in: bool, **state) -> Page:
        page = Page(title)
        page.head_extra = f"<style>{_CSS}</style>"
        page.ident("app", page.body)
        if logged_in:
            page.at(MARKER, data_role="account", data_act="menu", text="@" + self.handle)
            page.at(MARKER + "/div", lazy="menu", data_role="account-menu")
            page.at(PROFILE_LINK, data_role="profile-link", href=f"{self.base}/@{self.handle}", text="Xem hồ sơ")
        else:
            page.at(LOGIN_BUTTON, data_role="login-button", data_act="login-open", text="Đăng nhập")
        page.scripts.append("const PAGE = " + json.dumps(state).replace("</", "<\\/") + ";" + _JS)
        return page

    def _start_page(self, logged_in: bool) -> Page:
        page = self._page("Trang chủ", logged_in, poll=not logged_in)
        if logged_in:
            return page
        page.at("/html/body/div[7]", lazy="login", data_role="login-modal")
        if self.login_variant == 1:
            page.at(LOGIN_FRAME, src="/__standin/login-frame", data_role="login-frame")
        else:
            page.ident("loginContainer", page.at("/html/body/div[7]/div[2]/div"))
            self._login_form(page, 0)
        return page

    def _frame_page(self) -> Page:
        page = Page("Đăng nhập")
        page.head_extra = f"<style>{_CSS}</style>"
        page.ident("root", page.body)
        self._login_form(page, 1)
        page.scripts.append("const PAGE = {};" + _JS)
        return page

    @staticmethod
    def _login_form(page: Page, v: int):
        """The login steps of one variant: the choice first; the form with its
        link once the choice is clicked; the fields and button after the link."""
        def form_part(xpath):
            return re.match(r".*/form/[a-z0-9\[\]]+", xpath).group(0)
        page.at(LOGIN_CHOICE[v], data_role="login-choice", data_act="choose", text="Sử dụng số điện thoại/email/tên người dùng")
        page.at(LOGIN_LINK[v].split("/form/")[0] + "/form", lazy="form")
        page.at(LOGIN_LINK[v], href="#", data_role="login-link", data_act="use-name", text="Đăng nhập bằng email hoặc tên người dùng")
        page.at(LOGIN_USER[v], type="text", data_role="login-user")
        page.at(LOGIN_PASSWORD[v], type="password", data_role="login-password")
        page.at(LOGIN_SUBMIT[v], type="button", data_role="login-submit", data_act="login", text="Đăng nhập")
        for xpath in (LOGIN_USER[v], LOGIN_PASSWORD[v], LOGIN_SUBMIT[v]):
            page.at(form_part(xpath), lazy="fields")

    def _video_page(self, user: str, vid: str, logged_in: bool) -> Page:
        v = self.video(vid)
        page = self._page("Video", logged_in, video=vid, close=v.closes_window)
        if not v.deleted:
            for i in v.like_controls:
                page.at(LIKE_CONTROLS[i - 1], data_role=f"like-{i}", data_act="like", text="♥")
            for i in v.videos:
                page.at(VIDEOS[i - 1], data_role=f"video-{i}", data_act="video", **({"src": _PIXEL} if i == 2 else {}))
            box = page.at(_HEART_BOX, data_role="liked")
            heart = box.add("svg", viewBox="0 0 20 20", lazy="" if v.liked else "liked")
            heart.add("g", data_role="heart", filter="url(#LikeRedShadowColor_filter0_d)").add("circle", cx=10, cy=10, r=8, fill="red")
            if v.comments:
                page.at(COMMENT_AREA, data_role="comment-area")
                if v.editor:
                    page.at(COMMENT_EDITOR.rsplit("/", 1)[0], contenteditable="true")
                    page.at(COMMENT_EDITOR, data_role="comment-editor")
                if v.post_button:
                    page.at(POST_BUTTON, data_role="post", data_act="post", text="Đăng")
        else:
            page.at('//*[@id="app"]/div[2]/div[2]/div[1]', text="Video hiện không khả dụng")
        self._add_overlay(page)
        return page

    def _profile_page(self, handle: str, logged_in: bool) -> Page:
        p = self.profile(handle)
        page = self._page("@" + handle, logged_in, user=handle, private=p.private, custom=p.text is not None)
        if p.exists:
            text = p.text if p.text is not None else \
                "" if p.followed else "Requested" if p.requested else "Follow"
            page.at(FOLLOW_BUTTON, data_role="follow", data_act="follow", text=text)
            box = page.at(_PROFILE_VIDEOS)
            for i in range(3):
                box.add("video", muted="", loop="", style=f"left:{20 + 220 * i}px")
        else:
            page.at('//*[@id="app"]/div[2]/div[2]/div[1]', text="Không thể tìm thấy tài khoản này")
        self._add_overlay(page)
        return page

    def _add_overlay(self, page: Page):
        if self.overlay:
            page.at(OVERLAY, data_role="overlay", data_act="overlay", text="×")
