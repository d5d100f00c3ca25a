"""The stand-in pages of the video site and of the TDS web site, looked at
with a real headless Chromium: every element the program looks for is found
where it should be (and only there), and the pages do what the program's
clicks, presses, pastes and logins expect."""

import shutil
import time

import pytest

from standins import Standin
from standins import videosite as vs
from standins.tdsweb import TdsAccount, add_tds_web
from standins.videosite import Profile, Video, VideoSite
from standins.w3c import Driver, arg

pytestmark = pytest.mark.skipif(not shutil.which("chromedriver"), reason="no chromedriver")

# The program's comment paste, as it runs it.
PASTE = """
            const text = arguments[1];
            const dataTransfer = new DataTransfer();
            dataTransfer.setData('text', text);
            const event = new ClipboardEvent('paste', {
              clipboardData: dataTransfer,
              bubbles: true
            });
            arguments[0].dispatchEvent(event)
            """

# For each XPath: how many nodes match and the data-role of the first.
PROBE = """return arguments[0].map(x => {
  const r = document.evaluate(x, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
  const n = r.snapshotItem(0);
  return [r.snapshotLength, n ? n.getAttribute('data-role') : null];
});"""


def eventually(condition, seconds=30):
    """Page scripts reach the stand-in a moment after a click; waits for it."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


@pytest.fixture(scope="module")
def driver():
    d = Driver()
    yield d
    d.stop()


@pytest.fixture(scope="module")
def browser(driver):
    s = driver.session()
    yield s
    s.quit()


@pytest.fixture
def site():
    with VideoSite() as s:
        yield s


@pytest.fixture
def b(browser, site):
    """The shared browser, on a blank page of the site without cookies."""
    browser.frame(None)
    browser.get(site.base + "/__none")
    browser.delete_cookies()
    return browser


def expect(b, table: dict):
    """table: XPath -> data-role it must find (alone), or None for no match."""
    got = dict(zip(table, b.script(PROBE, list(table))))
    want = {x: [0, None] if role is None else [1, role] for x, role in table.items()}
    assert got == want


def log_in(b, site):
    b.get(site.start_url)
    b.click(b.find(vs.LOGIN_BUTTON)[0])
    b.click(b.wait_for(vs.LOGIN_CHOICE[0])[0])
    b.click(b.wait_for(vs.LOGIN_LINK[0])[0])
    b.send_keys(b.find(vs.LOGIN_USER[0])[0], site.username)
    b.send_keys(b.find(vs.LOGIN_PASSWORD[0])[0], site.password)
    b.click(b.find(vs.LOGIN_SUBMIT[0])[0])
    assert b.wait_for(vs.MARKER)


def at_top_left(b, el, x, y):
    """A pointer move to (x, y) from the element's top-left corner."""
    r = b.rect(el)
    return {"type": "pointerMove", "origin": el, "x": int(x - r["width"] // 2), "y": int(y - r["height"] // 2)}


# ---- the page contract ------------------------------------------------------

def test_start_page_login_form_on_the_page(b, site):
    b.get(site.start_url)
    expect(b, {vs.MARKER: None, vs.LOGIN_BUTTON: "login-button", vs.LOGIN_FRAME: None,
               vs.LOGIN_CHOICE[0]: None})
    b.click(b.find(vs.LOGIN_BUTTON)[0])
    expect(b, {vs.LOGIN_FRAME: None, vs.LOGIN_CHOICE[0]: "login-choice", vs.LOGIN_LINK[0]: None})
    b.click(b.find(vs.LOGIN_CHOICE[0])[0])
    b.click(b.find(vs.LOGIN_CHOICE[0])[0])      # the program clicks the choice twice
    expect(b, {vs.LOGIN_LINK[0]: "login-link", vs.LOGIN_USER[0]: None, vs.LOGIN_SUBMIT[0]: None})
    b.click(b.find(vs.LOGIN_LINK[0])[0])
    expect(b, {vs.LOGIN_LINK[0]: "login-link", vs.LOGIN_USER[0]: "login-user",
               vs.LOGIN_PASSWORD[0]: "login-password", vs.LOGIN_SUBMIT[0]: "login-submit"})


def test_start_page_login_form_in_a_frame_and_a_wrong_password(b, site):
    site.login_variant = 1
    b.get(site.start_url)
    b.click(b.find(vs.LOGIN_BUTTON)[0])
    expect(b, {vs.LOGIN_FRAME: "login-frame", vs.LOGIN_CHOICE[0]: None})
    b.frame(b.find(vs.LOGIN_FRAME)[0])
    b.click(b.wait_for(vs.LOGIN_CHOICE[1])[0])
    b.click(b.find(vs.LOGIN_LINK[1])[0])
    expect(b, {vs.LOGIN_CHOICE[1]: "login-choice", vs.LOGIN_LINK[1]: "login-link", vs.LOGIN_USER[1]: "login-user",
               vs.LOGIN_PASSWORD[1]: "login-password", vs.LOGIN_SUBMIT[1]: "login-submit"})
    user, password = b.find(vs.LOGIN_USER[1])[0], b.find(vs.LOGIN_PASSWORD[1])[0]
    b.send_keys(user, site.username)
    b.send_keys(password, "wrong")
    b.click(b.find(vs.LOGIN_SUBMIT[1])[0])
    assert eventually(lambda: site.logins == [(site.username, False)]) and b.find(vs.LOGIN_USER[1])
    b.send_keys(password, "\ue009a\ue000" + site.password)   # select all, replace
    b.click(b.find(vs.LOGIN_SUBMIT[1])[0])
    b.frame(None)
    assert b.wait_for(vs.MARKER) and site.logins[-1] == (site.username, True)


def test_logged_in_start_page_and_account_menu(b, site):
    log_in(b, site)
    b.get(site.start_url)
    expect(b, {vs.MARKER: "account", vs.LOGIN_BUTTON: None, vs.PROFILE_LINK: None})
    b.click(b.find(vs.MARKER)[0])
    expect(b, {vs.PROFILE_LINK: "profile-link"})
    assert b.attr(b.find(vs.PROFILE_LINK)[0], "href") == f"https://www.{site.domain}/@tester"


def test_cookies_carry_over_to_a_new_browser_and_the_bare_site_root(b, driver, site):
    log_in(b, site)
    cookies = b.cookies()
    other = driver.session()
    try:
        other.get(site.start_url)
        assert other.find(vs.LOGIN_BUTTON)
        other.delete_cookies()
        for c in cookies:
            other.add_cookie(c)
        other.get(f"https://{site.domain}")
        assert other.find(vs.MARKER)
    finally:
        other.quit()


def test_manual_login(b, site):
    b.get(site.start_url)
    assert not b.wait_for(vs.MARKER, 1)
    site.login_manually()
    assert b.wait_for(vs.MARKER, 30)
    b.get(site.start_url)
    assert b.find(vs.MARKER)


VIDEO_CASES = {
    "all parts": (Video(), False,
                  {vs.OVERLAY: None, vs.LIKE_CONTROLS[0]: "like-1", vs.LIKE_CONTROLS[1]: "like-2", vs.LIKED: None,
                   vs.VIDEOS[0]: "video-1", vs.VIDEOS[1]: "video-2", vs.VIDEOS[2]: "video-3",
                   vs.COMMENT_AREA: "comment-area", vs.COMMENT_EDITOR: "comment-editor", vs.POST_BUTTON: "post"}),
    "second controls, overlay, liked": (Video(like_controls=(2,), videos=(3,), liked=True), True,
                                        {vs.OVERLAY: "overlay", vs.LIKE_CONTROLS[0]: None,
                                         vs.LIKE_CONTROLS[1]: "like-2", vs.LIKED: "heart", vs.VIDEOS[0]: None,
                                         vs.VIDEOS[1]: None, vs.VIDEOS[2]: "video-3"}),
    "first controls, no comments": (Video(like_controls=(1,), videos=(2,), comments=False), False,
                                    {vs.LIKE_CONTROLS[0]: "like-1", vs.LIKE_CONTROLS[1]: None, vs.VIDEOS[0]: None,
                                     vs.VIDEOS[1]: "video-2", vs.VIDEOS[2]: None, vs.COMMENT_AREA: None,
                                     vs.COMMENT_EDITOR: None, vs.POST_BUTTON: None}),
    "no editor, no post button": (Video(editor=False, post_button=False), False,
                                  {vs.COMMENT_AREA: "comment-area", vs.COMMENT_EDITOR: None, vs.POST_BUTTON: None}),
    "deleted": (Video(deleted=True), True,
                {vs.OVERLAY: "overlay", vs.LIKE_CONTROLS[0]: None, vs.LIKE_CONTROLS[1]: None, vs.LIKED: None,
                 vs.VIDEOS[0]: None, vs.VIDEOS[1]: None, vs.VIDEOS[2]: None, vs.COMMENT_AREA: None}),
}


@pytest.mark.parametrize("case", VIDEO_CASES)
def test_video_page_elements(b, site, case):
    video, overlay, table = VIDEO_CASES[case]
    site.videos["7"], site.overlay = video, overlay
    b.get(site.video_url("7", host="us"))
    expect(b, table)
    if overlay:
        b.pointer({"type": "pointerMove", "origin": b.find(vs.OVERLAY)[0], "x": 0, "y": 0},
                  {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})
        expect(b, {vs.OVERLAY: None})


@pytest.mark.parametrize("profile, text", [(Profile(), "Follow"), (Profile(followed=True), ""),
                                           (Profile(requested=True, private=True), "Requested"),
                                           (Profile(text="Nhắn tin"), "Nhắn tin"), (Profile(exists=False), None)])
def test_profile_page_follow_button(b, site, profile, text):
    site.profiles["abc"] = profile
    b.get(site.profile_url("abc"))
    expect(b, {vs.FOLLOW_BUTTON: None if text is None else "follow", vs.OVERLAY: None})
    if text is not None:
        assert b.text(b.find(vs.FOLLOW_BUTTON)[0]) == text
    b.script('videos = document.querySelectorAll("video"); for(video of videos) {video.pause()}')


# ---- what the pages do ------------------------------------------------------

def test_like_by_click_and_likes_that_do_not_hold(b, site):
    site.video("1").likes_to_hold = 2
    b.get(site.video_url("1"))
    b.click(b.find(vs.LIKE_CONTROLS[0])[0])
    assert b.wait_for(vs.LIKED, 2)
    b.get(site.video_url("1"))
    assert not b.find(vs.LIKED)                     # a fake like is gone after a reload
    b.script("arguments[0].click();", arg(b.find(vs.LIKE_CONTROLS[1])[0]))
    assert b.wait_for(vs.LIKED, 2)
    b.get(site.video_url("1"))
    assert b.find(vs.LIKED) and site.likes == ["1", "1"]
    b.click(b.find(vs.LIKE_CONTROLS[0])[0])         # the button takes the like back
    assert eventually(lambda: site.unlikes == ["1"]) and not b.find(vs.LIKED)


@pytest.mark.parametrize("probe, d", [
    ("return [arguments[0].getBoundingClientRect().height, arguments[0].getBoundingClientRect().width]", 3),
    ("return [arguments[0].offsetHeight, arguments[0].offsetWidth]", 2)])
@pytest.mark.parametrize("which", [0, 1, 2])
def test_like_by_double_click_on_a_video(b, site, probe, d, which):
    site.video("2").videos = (which + 1,)
    b.get(site.video_url("2"))
    el = b.find(vs.VIDEOS[which])[0]
    x, y = (int(n) for n in b.script(probe, arg(el)))
    assert (x, y) == (600, 338)
    b.pointer(at_top_left(b, el, x // d, y // d), {"type": "pointerDown", "button": 0},
              {"type": "pointerUp", "button": 0}, {"type": "pointerDown", "button": 0},
              {"type": "pointerUp", "button": 0})
    assert b.wait_for(vs.LIKED, 2) and site.likes == ["2"]


def test_follow_by_press_and_hold(b, site):
    b.get(site.profile_url("abc"))
    btn = b.find(vs.FOLLOW_BUTTON)[0]
    o = int(b.rect(btn)["height"] / 1.5)
    assert o == 24
    b.pointer(at_top_left(b, btn, o, o), {"type": "pointerDown", "button": 0})
    time.sleep(0.2)
    b.pointer({"type": "pointerUp", "button": 0})
    assert eventually(lambda: site.follows == ["abc"]) and b.text(btn) == ""
    b.get(site.profile_url("abc", host="www"))
    assert b.text(b.find(vs.FOLLOW_BUTTON)[0]) == ""


def test_private_account_request_and_withdrawal(b, site):
    site.profile("priv").private = True
    b.get(site.profile_url("priv"))
    b.script("arguments[0].click();", arg(b.find(vs.FOLLOW_BUTTON)[0]))
    assert eventually(lambda: site.follows == ["priv"])
    b.get(site.profile_url("priv"))
    btn = b.find(vs.FOLLOW_BUTTON)[0]
    assert b.text(btn) == "Requested"
    b.click(btn)
    assert eventually(lambda: site.withdrawals == ["priv"])
    assert b.text(btn) == "Follow" and site.follows == ["priv"]


@pytest.mark.parametrize("profile, after_reload, follows", [
    (Profile(follows_to_hold=2), "Follow", ["abc"]),        # a follow that does not hold
    (Profile(text="Nhắn tin"), "Nhắn tin", []),            # a text of its own: presses do nothing
    (Profile(followed=True), "", []),
])
def test_follow_presses_by_click(b, site, profile, after_reload, follows):
    site.profiles["abc"] = profile
    b.get(site.profile_url("abc"))
    b.click(b.find(vs.FOLLOW_BUTTON)[0])
    eventually(lambda: site.follows == follows)
    time.sleep(0.1)                                   # presses that must do nothing get a moment too
    b.get(site.profile_url("abc"))
    assert b.text(b.find(vs.FOLLOW_BUTTON)[0]) == after_reload and site.follows == follows


def test_comment_paste_and_post(b, site):
    b.get(site.video_url("3"))
    b.pointer({"type": "pointerMove", "origin": b.find(vs.COMMENT_EDITOR)[0], "x": 0, "y": 0},
              {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})
    focused = b.active()
    b.script(PASTE, arg(focused), "Hay quá 👍 [1]")
    assert b.text(b.find(vs.COMMENT_EDITOR)[0]) == "Hay quá 👍 [1]"
    b.script("arguments[0].click();", arg(b.find(vs.POST_BUTTON)[0]))
    assert eventually(lambda: site.comments == [("3", "Hay quá 👍 [1]")])


# ---- the TDS web site -------------------------------------------------------

@pytest.fixture
def tds():
    with Standin() as s:
        yield s, add_tds_web(s, TdsAccount(balance=1000, claim_amount=300))


def test_tds_login_and_claim(b, tds):
    standin, account = tds
    b.get(standin.base + "/")
    assert not b.find('//*[@id="navbarDropdownUser"]/div/img')
    for password, logged_in in (("wrong", False), (account.password, True)):
        b.send_keys(b.find('//*[@id="username"]')[0], account.username)
        b.send_keys(b.find('//*[@id="password"]')[0], password)
        b.click(b.find('//*[@id="loginclick"]')[0])
        # The click submits the form; the answer page may not be in yet.
        b.wait_for('//*[@id="navbarDropdownUser"]' if logged_in else '//p[@class="error"]')
        assert bool(b.find('//*[@id="navbarDropdownUser"]/div/img')) == logged_in
        assert bool(b.find('//*[@id="username"]')) != logged_in
    assert account.logins == [(account.username, False), (account.username, True)]
    for path, kind in (("/ex/tiktok_like/", "tiktok_like"), ("/ex/tiktok_follow/", "tiktok_follow")):
        b.get(standin.base + path)
        before = len(account.claims)
        b.script("arguments[0].click();", arg(b.find('//*[@id="nhanall"]')[0]))
        assert eventually(lambda: len(account.claims) > before) and account.claims[-1] == kind
    assert account.balance == 1600
    account.claim_button = False
    b.get(standin.base + "/ex/tiktok_like/")
    assert not b.find('//*[@id="nhanall"]')


def test_tds_earn_page_and_claim_need_a_login(b, tds):
    standin, account = tds
    b.get(standin.base + "/ex/tiktok_follow/")
    assert b.find('//*[@id="username"]') and not b.find('//*[@id="nhanall"]')
    assert b.script("return fetch('/ex/claim?kind=tiktok_like', {method: 'POST'}).then(r => r.status)") == 403
    assert account.balance == 1000 and account.claims == []
