"""The process table as /proc shows it, for the tests and benchmarks that
check which processes are left."""

import os


def stat_of(pid):
    """(parent pid, state letter, name) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
    return int(ppid), state, name


def process_table() -> dict:
    """pid -> (parent pid, state, name) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (st := stat_of(entry)) is not None:
            table[int(entry)] = st
    return table
