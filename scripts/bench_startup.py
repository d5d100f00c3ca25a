"""Start-up benchmark: median wall time and peak memory of `import tavix` plus
the construction of App (against a local version feed), beside a script that
only imports tkinter and builds a root window.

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


def measure(code, env, runs):
    times, peaks = [], []
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen([sys.executable, "-c", code], env=env, cwd=tempfile.gettempdir())
        _, status, usage = os.wait4(proc.pid, 0)
        times.append(time.perf_counter() - start)
        peaks.append(usage.ru_maxrss / 1024)
        assert status == 0, code
    return statistics.median(times) * 1000, max(peaks)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    with version_feed() as feed:
        env = dict(os.environ, **version_env(feed))
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
        for name, code in (("tkinter root only", BARE), ("import tavix + App", APP)):
            ms, mib = measure(code, env, runs)
            print(f"{name:20s} median {ms:7.1f} ms   peak RSS {mib:6.1f} MiB   ({runs} runs)")


if __name__ == "__main__":
    main()
