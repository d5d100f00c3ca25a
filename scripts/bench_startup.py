"""Start-up benchmark: median wall time and peak memory of `import tavix` plus
the construction of App (against a local version feed), beside a script that
only imports tkinter and builds a root window, and the ratio of the two
medians. The two kinds take turns run by run, so that a change of the
machine's load during the benchmark weighs on both alike.

    bash scripts/bench.sh startup [runs]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from standins import version_env, version_feed  # noqa: E402

APP = "import tkinter, tavix; root = tkinter.Tk(); app = tavix.App(root); root.update()"
BARE = "import tkinter; root = tkinter.Tk(); root.update()"


def run_once(code, env):
    """Wall time (s) and peak memory (MiB) of one Python process running code."""
    start = time.perf_counter()
    proc = subprocess.Popen([sys.executable, "-c", code], env=env, cwd=tempfile.gettempdir())
    _, status, usage = os.wait4(proc.pid, 0)
    assert status == 0, code
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    kinds = (("tkinter root only", BARE), ("import tavix + App", APP))
    with version_feed() as feed:
        env = dict(os.environ, **version_env(feed))
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
        results = {name: [] for name, _ in kinds}
        for _ in range(runs):
            for name, code in kinds:
                results[name].append(run_once(code, env))
    medians = {}
    for name, _ in kinds:
        medians[name] = statistics.median(t for t, _ in results[name]) * 1000
        peak = max(mib for _, mib in results[name])
        print(f"{name:20s} median {medians[name]:7.1f} ms   peak RSS {peak:6.1f} MiB   ({runs} runs)")
    bare, app = (medians[name] for name, _ in kinds)
    print(f"ratio of the medians (App / root only): {app / bare:.2f}x")


if __name__ == "__main__":
    main()
