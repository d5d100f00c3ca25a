"""The soak benchmark's verdict: a run too short to judge is told apart from a
goal missed, and the verdict names what failed."""

import argparse
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))

import bench_soak  # noqa: E402


def run(jobs_after_warmup, kib_per_job=0.0, threads_growth=0):
    """Samples every 10 jobs after a warm-up of 50, memory and threads
    growing as asked."""
    return [{"t": i, "jobs": 50 + j, "rss": 40_000 + kib_per_job * j, "fds": 11,
             "threads": 5 + (threads_growth if j == jobs_after_warmup else 0)}
            for i, j in enumerate(range(0, jobs_after_warmup + 1, 10))]


ARGS = argparse.Namespace(warmup_jobs=50, minutes=10)
MEMORY = "memory at most 2 KiB/job"


@pytest.mark.parametrize("after, left, met, failed, short", [
    (run(400), [], True, [], []),
    (run(250, kib_per_job=0.04), [], False, [], [MEMORY]),   # few jobs: no failure
    (None, [], False, [], [MEMORY, "open files steady", "threads steady"]),  # warm-up not over
    (run(400, kib_per_job=5), [], False, [MEMORY], []),
    (run(250, threads_growth=3), [(1, "chromium", "S")], False, ["threads steady", "no process left"], [MEMORY]),
])
def test_verdict_tells_a_short_run_from_a_missed_goal(after, left, met, failed, short):
    goals = bench_soak.verdicts(ARGS, after, left)
    jobs = 50 + (after[-1]["jobs"] - 50 if after else 0)
    text = bench_soak.verdict(ARGS, jobs, goals)
    assert ("every goal met" in text) == met, text
    missed, _, too_short = text.partition("too short to judge:")
    assert ("NOT MET" in missed) == bool(failed), text
    for goal in failed:
        assert goal in missed, text
    for goal in short:
        assert goal in too_short and goal not in missed, text
    if short and after:
        assert "--minutes" in too_short, text
