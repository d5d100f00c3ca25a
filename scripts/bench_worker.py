"""Worker benchmark: the Tk event loop's worst delay while a worker runs a
busy cycle of window updates and blocking calls, and the CPU that an idle
(sleeping) worker costs, each beside its budget: the event loop waits at most
50 ms, and an idle worker costs no CPU (below what the clock's noise shows).

    bash scripts/bench.sh worker
"""

import os
import sys
import tempfile
import time
import tkinter

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from standins import version_env, version_feed  # noqa: E402

WORST_WAIT_BUDGET_MS = 50
IDLE_CPU_NOISE_MS = 0.5  # what the process spends outside the worker over the 5 s (its own clock reads and wake-up)


def within(ok: bool) -> str:
    return "ok" if ok else "OVER BUDGET"


def event_loop_delays(root, worker, seconds):
    delays, last = [], [time.perf_counter()]

    def tick():
        now = time.perf_counter()
        delays.append(now - last[0])
        last[0] = now
        root.after(10, tick)
    root.after(10, tick)
    worker.start()
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        root.update()
        time.sleep(0.001)
    return delays


def main():
    import tavix
    os.chdir(tempfile.mkdtemp())
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved_stdout = os.dup(1)
    with version_feed() as feed:
        os.environ.update(version_env(feed))
        root = tkinter.Tk()
        app = tavix.App(root)
        app.pack()
    os.dup2(devnull, 1)  # the pause notices go nowhere

    def busy():
        for _ in range(2000):
            app.total_task += 1
            app.title()          # three label updates
            app.pause(0.002)     # a blocking call in C++
    worker = tavix.thread_with_trace(target=busy, daemon=True)
    delays = event_loop_delays(root, worker, 5)
    worker.kill()
    worker.join(5)

    idle = tavix.thread_with_trace(target=app.pause, args=(10,), daemon=True)
    idle.start()
    cpu0, wall0 = time.process_time(), time.perf_counter()
    time.sleep(5)
    cpu = time.process_time() - cpu0
    wall = time.perf_counter() - wall0
    os.dup2(saved_stdout, 1)
    delays.sort()
    worst = delays[-1] * 1000
    print(f"event loop while busy worker: {len(delays)} ticks of 10 ms, median {delays[len(delays) // 2] * 1000:.1f} ms, "
          f"worst {worst:.1f} ms (budget {WORST_WAIT_BUDGET_MS} ms): {within(worst <= WORST_WAIT_BUDGET_MS)}; "
          f"labels follow: {app.done_job.get()}")
    print(f"idle worker (5 s sleep, no event loop running): process CPU {cpu * 1000:.1f} ms over {wall:.1f} s "
          f"({100 * cpu / wall:.2f}%) (budget 0, below {IDLE_CPU_NOISE_MS:g} ms of noise): "
          f"{within(cpu * 1000 < IDLE_CPU_NOISE_MS)}")


if __name__ == "__main__":
    main()
