"""End to end: coin-service replies that are not what the program expects.

Each run sends one kind of request (a job-list fetch, a report, a claim) four
broken replies in a row: HTTP 500 with the service's error object, an HTML
page, JSON cut off half-way, and a connection closed mid-reply; then the
service answers normally again. Every job list holds one fresh job, so each
broken reply meets a job of its own. The run must take the expected road for
each reply, go on to the next job once the service answers again, keep the
token out of the console and lose no pending job id.
"""

import itertools
import json
from dataclasses import dataclass

import pytest

from roads import road  # noqa: F401  (fixture)
from standins import Reply
from standins.services import (broken_off, cut_off, html_page, server_error, tds_claim, tds_error, tds_jobs,
                               tds_report, ttc_batch_success, ttc_failure, ttc_jobs)

RECOVERY, GUARD, QUIET = "recovery", "guard", "quiet"
TOKENS = {"tds": "TDS-TOKEN", "ttc": "TTC-TOKEN"}
PENDING = ["901", "902"]  # like ids a TTC run starts with, awaiting their batch claim
SETTINGS = dict(min_run="1", max_run="1", min_run_bot="1", max_run_bot="1", fake_check="0", id_tiktok_var="777",
                mode_var="Love", react_check_value=0, react_double_click_value=0)


def broken(error, normal, cut: Reply | None = None) -> list:
    """The four broken replies, in the order a run meets them."""
    return [server_error(error), html_page, cut or cut_off(normal), broken_off(normal)]


def cut_after(obj, text: str) -> Reply:
    """The JSON text of obj cut off right after text."""
    data = json.dumps(obj, ensure_ascii=False).encode()
    return cut_off(obj, data.index(text.encode()) + len(text.encode()))


@dataclass
class Case:
    service: str
    kind: str        # the stand-in's kind of request that gets the broken replies
    replies: list
    roads: tuple     # what each of them leads to
    paid: int        # coins of the claim once the service answers again


CASES = {
    # a like list without "data": fetched again, nothing shown
    "TDS job list": Case("tds", "tiktok_like", broken(tds_error("Lỗi hệ thống"), tds_jobs(2)),
                         (QUIET, RECOVERY, RECOVERY, RECOVERY), 500),
    # a report without "cache" counts no unpaid job, so no claim follows
    "TDS report": Case("tds", "TIKTOK_LIKE_CACHE", broken(tds_error("Lỗi hệ thống"), tds_report(1)),
                       (QUIET, RECOVERY, RECOVERY, RECOVERY), 500),
    # a claim reply of one entry fails in the claim's own guard; the jobs stay unpaid until the next claim
    "TDS claim": Case("tds", "TIKTOK_LIKE", broken(tds_error("Lỗi hệ thống"), tds_claim(1500, 500)),
                      (GUARD, RECOVERY, RECOVERY, RECOVERY), 2500),
    "TTC job list": Case("ttc", "like_list", broken(ttc_failure("Lỗi hệ thống"), ttc_jobs(2)),
                         (RECOVERY, RECOVERY, RECOVERY, RECOVERY), 1500),
    # a claim reply without "Thành công" fails in the guard and the next claim waits for a further batch;
    # one that holds it but breaks off is a recovery, after which the next job claims again
    "TTC claim": Case("ttc", "like_claim",
                      broken(ttc_failure("Lỗi hệ thống"), ttc_batch_success(1500),
                             cut_after(ttc_batch_success(1500), '"sodu": ')),
                      (GUARD, GUARD, RECOVERY, RECOVERY), 4500),
}


@pytest.mark.parametrize("case", CASES)
def test_broken_service_replies(road, capfd, workdir, case):
    c = CASES[case]
    site, app = road.site, road.app
    tds = c.service == "tds"
    service = road.tds if tds else road.ttc
    list_kind = "tiktok_like" if tds else "like_list"
    pending_file = workdir / "tiktok_react_cache.txt"
    site.login_manually()

    ids = itertools.count(1)

    def one_job(req):
        n = str(next(ids))
        link = site.video_url(n, f"user{n}")
        return {"data": [{"id": n, "link": link}]} if tds else [{"idpost": n, "link": link}]

    faulted = []  # per request of the faulted kind: the jobs done by then
    claims = []   # per TTC like claim: the ids sent, the jobs done by then, the job-id file's ids

    def fault_seen(req):
        faulted.append(len(site.likes))

    def claim_seen(req):
        claims.append((req.form["id"][0].split(","), len(site.likes), pending_file.read_text().split("\n")))

    def recorded(reply, records):
        def answer(req):
            for record in records:
                record(req)
            return reply(req) if callable(reply) else reply
        return answer

    scripts = {list_kind: [one_job], c.kind: [*c.replies, one_job if c.kind == list_kind else None]}
    if not tds:
        scripts.setdefault("like_claim", [None])
        app.tiktok_react_job_cache = PENDING
        pending_file.write_text("\n".join(PENDING))
    for kind, replies in scripts.items():
        records = [r for k, r in ((c.kind, fault_seen), ("like_claim", claim_seen)) if k == kind]
        service.reply(kind, *[recorded(r, records) for r in replies])

    road.start(**SETTINGS, api_var="traodoisub" if tds else "tuongtaccheo", token_api_var=TOKENS[c.service],
               react_cache="1" if tds else "2")
    road.wait(lambda: app.add_xu.get() == f"Xu cộng: {c.paid}" and len(site.likes) > faulted[len(c.replies)],
              what="the paid claim and the job after the service answered again")
    road.stop()

    out = capfd.readouterr().out
    assert out.count("Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)") == c.roads.count(RECOVERY)
    assert out.count("Lỗi khi nhận xu") == c.roads.count(GUARD)
    assert TOKENS[c.service] not in out
    assert f"Nhận được {c.paid} xu" in out
    if tds:  # every job done was reported (the last one perhaps not before the Stop)
        reported = [r.query["id"][0] for r in service.calls("TIKTOK_LIKE_CACHE")]
        assert reported == site.likes[:len(reported)] and len(site.likes) - len(reported) <= 1
    else:  # every claim up to the paid one sent every pending id, as the job-id file held them
        paid = len(c.replies) if c.kind == "like_claim" else 0
        for sent, done, in_file in claims[:paid + 1]:
            assert sent == in_file == PENDING + site.likes[:done]
        left = app.tiktok_react_job_cache  # the jobs after the paid claim, perhaps not yet the last one
        assert left in ([], site.likes[claims[paid][1]:]) and pending_file.read_text() == "\n".join(left)
