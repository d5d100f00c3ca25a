"""End to end: the three jobs of the program (like, follow, comment) run by
the App's own methods in a real Chromium against the video site's stand-in,
checked by what the page recorded, the result pair and the console."""

import json

import pytest

from roads import road  # noqa: F401  (fixture)


@pytest.fixture
def jobs(road):
    """The road with quick job settings and a browser in `app.driver`."""
    road.configure(min_run="1", max_run="1", min_run_bot="1", max_run_bot="1", fake_check="0")
    return road


def with_browser(road, **fields):
    road.configure(**fields)
    road.app.save_cfg()
    road.app.driver = road.app.chrome()
    return road.app


LIKE_CASES = {
    # name: (settings, video set-up, result, likes recorded, console texts)
    "click, checked": (dict(var_4="Webdriver", react_double_click_value=0, react_check_value=1), {},
                       [True, "Thành công"], 1, ["Kiểm tra lại tym..", "Tym thành công video : "]),
    "script click, direct": (dict(var_4="Javascript", react_double_click_value=0, react_check_value=0), {},
                             [True, "Thành công"], 1, ["Lưu ý: Kiểm tra tim ảo chưa bật!", "Tym thành công video : "]),
    "double click, checked": (dict(var_4="Webdriver", react_double_click_value=1, react_check_value=1), {},
                              [True, "Thành công"], 1, ["Double click", "Tym thành công video : "]),
    "double click, direct": (dict(var_4="Webdriver", react_double_click_value=1, react_check_value=0), {},
                             [True, "Thành công"], 1, ["Double click"]),
    "like that does not hold": (dict(var_4="Webdriver", react_double_click_value=0, react_check_value=1),
                                dict(likes_to_hold=5), [True, "Nhả tim"], 1, ["Bỏ qua task ảo"]),
    "already liked, checked": (dict(react_double_click_value=0, react_check_value=1), dict(liked=True),
                               [False, "Task lặp"], 0, ["Task lặp. Đang bỏ qua.."]),
    "already liked, direct": (dict(react_double_click_value=0, react_check_value=0), dict(liked=True),
                              [False, "Task lặp"], 0, []),
    "deleted video": (dict(react_check_value=1), dict(deleted=True), [False, "Video đã xoá"], 0,
                      ["Không tìm thấy video"]),
}


@pytest.mark.parametrize("case", LIKE_CASES, ids=list(LIKE_CASES))
def test_like(jobs, capfd, case):
    settings, video, result, likes, texts = LIKE_CASES[case]
    site = jobs.site
    for k, v in video.items():
        setattr(site.video("31"), k, v)
    app = with_browser(jobs, **settings)
    assert app.reaction(site.video_url("31", "maker")) == result
    assert site.likes == ["31"] * likes
    assert site.unlikes == []
    out = capfd.readouterr().out
    for text in texts:
        assert text in out


FOLLOW_CASES = {
    # name: (settings, profile set-up, result, follows, withdrawals, console texts)
    "press and hold, checked": (dict(var_4="Webdriver", follow_check_value=1), {}, [True, "Thành công"],
                                ["maker"], [], ["Follow thành công user: maker"]),
    "script click, direct": (dict(var_4="Javascript", follow_check_value=0), {}, [True, "Thành công"],
                             ["maker"], [], ["Lưu ý: Kiểm tra follow ảo chưa bật!"]),
    "press and hold, direct": (dict(var_4="Webdriver", follow_check_value=0), {}, [True, "Thành công"],
                               ["maker"], [], []),
    "private account withdrawn": (dict(var_4="Webdriver", follow_check_value=1), dict(private=True),
                                  [False, "Tài khoản private"], ["maker"], ["maker"],
                                  ["Đã hủy theo dõi tài khoản riêng tư"]),
    "request left by an earlier job": (dict(var_4="Javascript", follow_check_value=1), dict(private=True, requested=True),
                                       [False, "Tài khoản private"], [], ["maker"], []),
    "already followed": (dict(follow_check_value=1), dict(followed=True), [False, "Task lặp"], [], [], []),
    "no such user": (dict(follow_check_value=1), dict(exists=False), [False, "Khồng tìm thấy người dùng"], [], [],
                     ["Khồng tìm thấy người dùng"]),
}


@pytest.mark.parametrize("case", FOLLOW_CASES, ids=list(FOLLOW_CASES))
def test_follow(jobs, capfd, case):
    settings, profile, result, follows, withdrawals, texts = FOLLOW_CASES[case]
    site = jobs.site
    for k, v in profile.items():
        setattr(site.profile("maker"), k, v)
    app = with_browser(jobs, **settings)
    assert app.follow(site.profile_url("maker")) == result
    assert site.follows == follows
    assert site.withdrawals == withdrawals
    out = capfd.readouterr().out
    for text in texts:
        assert text in out


def test_comment_pasted_and_posted(jobs, capfd):
    site = jobs.site
    app = with_browser(jobs)
    assert app.comment(site.video_url("41", "maker"), "Video hay quá 👍") == [True, "Thành công"]
    assert site.comments == [("41", "Video hay quá 👍")]
    out = capfd.readouterr().out
    assert "Đã nhập nội dung: " in out and "Đã đăng cmt" in out and "Đợi 50s" in out


def test_comment_chosen_from_a_list(jobs, capfd):
    site = jobs.site
    app = with_browser(jobs)
    choices = ["Một", "Hai", "Ba"]
    assert app.comment(site.video_url("42", "maker"), json.dumps(choices, ensure_ascii=False)) == [True, "Thành công"]
    assert len(site.comments) == 1 and site.comments[0][0] == "42" and site.comments[0][1] in choices
    out = capfd.readouterr().out
    assert "Nội dung cmt có sẵn: " in out
    assert all(f"{i}. {c}" in out for i, c in enumerate(choices, 1))


@pytest.mark.parametrize("video,result,posted", [
    (dict(deleted=True), [False, "Video đã xoá"], False),
    (dict(editor=False), [True, "Thành công"], True),      # posts what the editor holds: nothing
    (dict(post_button=False), [True, "Thành công"], False),
])
def test_comment_page_variants(jobs, capfd, video, result, posted):
    site = jobs.site
    for k, v in video.items():
        setattr(site.video("43"), k, v)
    app = with_browser(jobs)
    assert app.comment(site.video_url("43", "maker"), "Chào") == result
    assert [vid for vid, _ in site.comments] == (["43"] if posted else [])
    out = capfd.readouterr().out
    assert ("Không tìm thấy video" in out) == video.get("deleted", False)
    assert ("Đã nhập nội dung: " in out) == (not video.get("deleted") and video.get("editor", True))
