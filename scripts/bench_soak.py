"""Soak benchmark: a long Follow+Love run of the real window against the
sandbox's stand-ins, measured from outside the program's process.

    bash scripts/bench.sh soak [--minutes 10] [--api traodoisub|tuongtaccheo]
                               [--time-scale 0.02] [--warmup-jobs 50] [--keep]

Three processes: this one measures; the stand-ins (video site, TDS, TTC and
the version feed, with fresh jobs at every fetch) run in one of their own, so
what they record does not count as the program's memory; the program (the
window, `App`, its worker and browsers) runs in a third, which presses
"Run/Stop" at once, and "Run/Stop" again and closes its window when told to.

Printed: a progress line every minute (jobs so far, resident memory); then
jobs per minute; the program process's resident memory after the warm-up and
its growth per job after it (least squares over every sample, and end minus
warm-up); its open files and threads over the run; the processes it left below
it 10 s after the Stop, and the processes still running (or unreaped) after it
exited; each goal with "yes", "NO" or "too short to judge"; and a verdict that
names the goals missed, or says that the run was too short to judge and how
long a run would do. The program runs in a working folder in the temporary
folder, removed at the end unless --keep is given.
"""

import argparse
import ctypes
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from proctable import process_table  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
GOAL_KIB_PER_JOB = 2.0
GOAL_JOBS = 300
PROGRESS_SECONDS = 60
YES, NO, SHORT = "yes", "NO", "too short to judge"


# ---- the two helper processes ----------------------------------------------

def serve_standins():
    """Stand-ins role: prints the environment that points the program at
    them, then serves until its standard input closes."""
    from sandbox import start_standins
    standins, env = start_standins()
    print(json.dumps(env), flush=True)
    sys.stdin.read()
    for s in standins:
        s.stop()


def run_program(api: str, report_fd: int):
    """Program role: the window in the working folder, Run pressed; reads
    commands from standard input ("jobs", "stop", "exit") and answers on
    report_fd."""
    import tkinter

    from sandbox import SETTINGS, write_settings
    settings = list(SETTINGS)
    settings[21] = api
    write_settings(settings)
    import tavix
    root = tkinter.Tk()
    root.title("Tavix (soak)")
    app = tavix.App(root)
    app.pack(fill="both", expand=True)
    report = os.fdopen(report_fd, "w", buffering=1)

    def command(*_):
        line = sys.stdin.readline().strip()
        if line == "jobs":
            report.write(f"{app.total_task}\n")
        elif line == "stop":
            app.run()
            report.write("stopped\n")
        else:  # "exit", or the measuring process went away
            root.tk.deletefilehandler(sys.stdin)
            root.destroy()

    root.tk.createfilehandler(sys.stdin, tkinter.READABLE, command)
    root.after(200, app.run)
    root.mainloop()


# ---- measuring ---------------------------------------------------------------

def status_field(pid: int, name: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise KeyError(name)


def sample(pid: int, jobs: int) -> dict:
    return {"t": time.monotonic(), "jobs": jobs, "rss": status_field(pid, "VmRSS"),
            "threads": status_field(pid, "Threads"), "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def descendants(pid: int, skip=()) -> list:
    """(pid, name, state) of every process below pid, zombies included."""
    table = process_table()
    out, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, state, name) in table.items():
            if ppid == parent and child not in skip:
                out.append((child, name, state))
                todo.append(child)
    return out


def reap_strays(mine: set, program_runs=False) -> list:
    """Processes that outlived their parent come to us: reaps those that have
    ended and returns (pid, name, state) of those still running. While the
    program runs, its browser watchdog (detached from it by design, so it
    comes to us too) is no stray."""
    running = []
    for pid, (ppid, state, name) in process_table().items():
        if ppid != os.getpid() or pid in mine:
            continue
        if state == "Z":
            os.waitpid(pid, os.WNOHANG)
        elif not (program_runs and name == "tavix-watchdog"):
            running.append((pid, name, state))
    return running


def show_processes(found: list) -> str:
    if not found:
        return "none"
    zombies = sum(1 for _, _, state in found if state == "Z")
    names = ", ".join(f"{name}[{pid}]{' zombie' if state == 'Z' else ''}" for pid, name, state in found)
    return f"{len(found)} ({zombies} zombies): {names}"


def slope(xs, ys) -> float:
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    var = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var if var else 0.0


def spread(samples, key) -> str:
    values = [s[key] for s in samples]
    return f"{values[0]} at warm-up, {min(values)}..{max(values)} after it, {values[-1]} at the end"


def measure(args):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)  # what the program leaves behind comes to us
    work = tempfile.mkdtemp(prefix="tavix-soak-")
    try:
        run_in(work, args)
    finally:
        if args.keep:
            print(f"working folder kept: {work} (the program's console is in console.log)")
        else:
            shutil.rmtree(work, ignore_errors=True)


def console_tail(path, lines=20) -> str:
    with open(path, encoding="utf-8", errors="replace") as f:
        return "".join(f.readlines()[-lines:])


def run_in(work, args):
    me = sys.executable, os.path.abspath(__file__)
    standins = subprocess.Popen([*me, "--role", "standins"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, cwd=work)
    env = dict(os.environ, **json.loads(standins.stdout.readline()), TAVIX_TIME_SCALE=args.time_scale)
    read_fd, write_fd = os.pipe()
    console = open(os.path.join(work, "console.log"), "wb")
    program = subprocess.Popen([*me, "--role", "program", "--api", args.api, "--report-fd", str(write_fd)],
                               stdin=subprocess.PIPE, stdout=console, stderr=subprocess.STDOUT, text=True,
                               env=env, cwd=work, pass_fds=(write_fd,))
    os.close(write_fd)
    replies = os.fdopen(read_fd)
    mine = {standins.pid, program.pid}

    def ask(cmd):
        program.stdin.write(cmd + "\n")
        program.stdin.flush()
        return replies.readline().strip()

    print(f"soak: {args.api}, Follow+Love, {args.minutes:g} min at time scale {args.time_scale}; "
          f"a progress line every minute", flush=True)
    samples = []
    start = time.monotonic()
    end = start + args.minutes * 60
    next_progress = start + PROGRESS_SECONDS
    try:
        while time.monotonic() < end:
            time.sleep(min(args.interval, max(0.0, end - time.monotonic())))
            if program.poll() is not None:
                raise SystemExit(f"the program ended early (status {program.returncode}); "
                                 f"the last lines of its console:\n{console_tail(console.name)}")
            samples.append(s := sample(program.pid, int(ask("jobs"))))
            reap_strays(mine)  # a browser's crash handler lives beside it, below no parent
            if args.verbose:
                print(f"  {s['t'] - start:6.0f} s  jobs {s['jobs']:5d}  RSS {s['rss'] / 1024:7.1f} MiB  "
                      f"fds {s['fds']:3d}  threads {s['threads']:3d}", flush=True)
            elif s["t"] >= next_progress:
                print(f"  {(s['t'] - start) / 60:.0f} min: {s['jobs']} jobs, RSS {s['rss'] / 1024:.1f} MiB",
                      flush=True)
            while next_progress <= s["t"]:
                next_progress += PROGRESS_SECONDS
        ask("stop")
        time.sleep(10)
        after_stop = descendants(program.pid), reap_strays(mine, program_runs=True)
        program.stdin.write("exit\n")
        program.stdin.close()
        program.wait(60)
        time.sleep(2)
        after_exit = reap_strays(mine)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        standins.stdin.close()
        standins.wait(30)
        for pid, _, _ in descendants(os.getpid()):  # leftovers of the program, by their ids
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        while True:
            try:
                if os.waitpid(-1, os.WNOHANG) == (0, 0):
                    break
            except ChildProcessError:
                break
    console.close()
    report(args, samples, after_stop, after_exit, console.name)


def steady(samples, key) -> bool:
    """No growth: the last value is within what the first half of the run saw."""
    return samples[-1][key] <= max(s[key] for s in samples[:len(samples) // 2 + 1])


def growth(after) -> tuple:
    """Jobs done over the samples after the warm-up, and the memory's growth
    per job (KiB, least squares)."""
    return after[-1]["jobs"] - after[0]["jobs"], slope([s["jobs"] for s in after], [s["rss"] for s in after])


def verdicts(args, after, left) -> dict:
    """Each goal -> (YES, NO or SHORT, what the run showed); after: the
    samples after the warm-up, or None when it was not over; left: the
    processes left behind. A goal that the run was too short to judge is no
    failure."""
    goals = {}
    memory = f"memory at most {GOAL_KIB_PER_JOB:g} KiB/job over at least {GOAL_JOBS} jobs"
    if after is None:
        goals[memory] = SHORT, f"the warm-up of {args.warmup_jobs} jobs was not over"
        goals["open files steady"] = goals["threads steady"] = SHORT, "no samples after the warm-up"
    else:
        done, fit = growth(after)
        if done < GOAL_JOBS:
            goals[memory] = SHORT, f"{done} jobs after the warm-up, {GOAL_JOBS} needed"
        else:
            goals[memory] = YES if fit <= GOAL_KIB_PER_JOB else NO, f"{fit:.2f} KiB/job"
        for key, goal in (("fds", "open files steady"), ("threads", "threads steady")):
            goals[goal] = YES if steady(after, key) else NO, f"{after[0][key]} at warm-up, {after[-1][key]} at the end"
    goals["no process left"] = NO if left else YES, f"{len(left)} left"
    return goals


def run_length_needed(args, jobs) -> int:
    """Minutes a run at this one's pace needs for the warm-up and the jobs
    the memory goal asks for after it."""
    pace = jobs / args.minutes
    return math.ceil((args.warmup_jobs + GOAL_JOBS) / pace * 1.1) if pace else 0


def verdict(args, jobs, goals) -> str:
    failed = [f"{goal} ({shown})" for goal, (state, shown) in goals.items() if state == NO]
    short = [f"{goal} ({shown})" for goal, (state, shown) in goals.items() if state == SHORT]
    parts = []
    if failed:
        parts.append("NOT MET: " + "; ".join(failed))
    if short:
        minutes = run_length_needed(args, jobs)
        longer = f"; at this pace --minutes {minutes} would do" if minutes else ""
        parts.append("too short to judge: " + "; ".join(short) + longer)
    return "verdict: " + (". ".join(parts) if parts else "every goal met")


def report(args, samples, after_stop, after_exit, console_path):
    if not samples:
        raise SystemExit("no samples: the run was too short")
    jobs = samples[-1]["jobs"]
    warm = next((i for i, s in enumerate(samples) if s["jobs"] >= args.warmup_jobs), None)
    after = samples[warm:] if warm is not None and warm < len(samples) - 2 else None  # None: no trend to see
    with open(console_path, encoding="utf-8", errors="replace") as f:
        console = f.read()
    recoveries = console.count("Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)")
    print(f"jobs: {jobs} in {args.minutes:g} min, {jobs / args.minutes:.1f} per minute; "
          f"recoveries from errors: {recoveries}")
    below, orphans = after_stop
    print(f"10 s after Stop: processes below the program: {show_processes(below)}; "
          f"still running after their parent ended: {show_processes(orphans)}")
    print(f"after the program exited: processes still running: {show_processes(after_exit)}")
    if after is None:
        print(f"memory: the run ended before the warm-up of {args.warmup_jobs} jobs was over")
    else:
        done, fit = growth(after)
        overall = (after[-1]["rss"] - after[0]["rss"]) / done if done else 0.0
        print(f"memory: RSS {after[0]['rss'] / 1024:.1f} MiB after the warm-up ({after[0]['jobs']} jobs), "
              f"{after[-1]['rss'] / 1024:.1f} MiB at the end; growth over the {done} jobs after the warm-up: "
              f"{fit:.2f} KiB/job (least squares), {overall:.2f} KiB/job (end minus warm-up)")
        print(f"open files: {spread(after, 'fds')}")
        print(f"threads: {spread(after, 'threads')}")
    goals = verdicts(args, after, below + orphans + after_exit)
    print("goals: " + "; ".join(f"{goal}: {state}" for goal, (state, _) in goals.items()))
    print(verdict(args, jobs, goals))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=10, help="length of the run (default 10)")
    parser.add_argument("--api", default="tuongtaccheo", choices=("traodoisub", "tuongtaccheo"))
    parser.add_argument("--time-scale", default="0.02", help="factor for every wait of the program (default 0.02)")
    parser.add_argument("--warmup-jobs", type=int, default=50, help="jobs before memory is measured (default 50)")
    parser.add_argument("--interval", type=float, default=5, help="seconds between samples (default 5)")
    parser.add_argument("--verbose", action="store_true", help="print every sample")
    parser.add_argument("--keep", action="store_true",
                        help="keep the working folder (the program's console, settings and browser profile)")
    parser.add_argument("--role", choices=("standins", "program"), help=argparse.SUPPRESS)
    parser.add_argument("--report-fd", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.role == "standins":
        serve_standins()
    elif args.role == "program":
        run_program(args.api, args.report_fd)
    else:
        measure(args)


if __name__ == "__main__":
    main()
