"""The end-to-end runs' own helpers."""

import subprocess
import sys

from roads import Console

LINE = "[{}] Tạm dừng trong 5s (Đừng Tắt tool để chúng tôi fix)"


def test_console_reads_every_line_written_meanwhile(capfd):
    # The worker prints straight to file descriptor 1 and never waits for the
    # test's reads; a child process sharing the descriptor writes the same way.
    n = 20000
    writer = subprocess.Popen([sys.executable, "-c", f"""
import os
for i in range({n}):
    os.write(1, ({LINE!r}.format(i) + "\\n").encode())
"""])
    console = Console(capfd)
    while writer.poll() is None:
        console()
    assert writer.wait() == 0
    assert console().splitlines() == [LINE.format(i) for i in range(n)]
