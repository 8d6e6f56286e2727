#!/usr/bin/env python3
"""After a run of the tests, nothing that they started is still running: no
process that carries the run's mark in its environment, no process whose
command line names one of the folders given, and no tmux server or GNU
screen session of the run's checks (their names start with uptime-checks-
and the run's mark). What is found is listed, the marked processes and the
run's own servers and sessions are ended, and the exit status is 1. Any
other process is left alone: one that names a folder may be someone's
editor, and another run's servers and processes, on the same machine, are
that run's: a process that carries another mark is left out even where its
command line names a folder given.

usage: left_running.py FOLDER...

The mark is the variable CONSOLE_TESTS_RUN, with the value that this check
finds in its own environment: the caller sets it, of its own, for the run,
and every process that the tests start inherits it, one that left their
sessions too, unless it drops its environment. Without the variable only
the command lines that name the folders count, and nothing is ended.

The processes of this check and its callers are left out: a test command
run by its full path names the folder too. Processes that are ending when
the check starts get 5 s to go.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux import checks_name, processes  # noqa: E402


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


MARK = "CONSOLE_TESTS_RUN"


def run_mark(pid):
    """The mark that the process's environment holds, whole, or None."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            entries = f.read().split(b"\0")
    except OSError:
        return None
    return next((e for e in entries if e.startswith(MARK.encode() + b"=")), None)


def callers():
    """This process and the ones above it."""
    parents = {pid: ppid for pid, ppid, _ in processes()}
    found, pid = set(), os.getpid()
    while pid > 1 and pid not in found:
        found.add(pid)
        pid = parents.get(pid, 0)
    return found


def left(folders, mark):
    """The processes left running, each as (pid, command line, whether it is
    the tests' own, to be ended)."""
    mine = callers()
    found = []
    for pid, _, _ in processes():
        if pid in mine:
            continue
        line = command_line(pid)
        carried = run_mark(pid)
        if mark is not None and carried not in (None, mark):
            # Another run's, the tests of another preset of the same
            # ./scripts/test among them, which may be running still.
            continue
        own = (mark is not None and (checks_name() in line or carried == mark))
        if own or any(f in line for f in folders):
            found.append((pid, line, own))
    return found


def main():
    folders = [os.path.realpath(folder) for folder in sys.argv[1:]]
    if not folders:
        sys.exit(__doc__)
    value = os.environ.get(MARK)
    mark = f"{MARK}={value}".encode() if value else None
    deadline = time.time() + 5
    while left(folders, mark) and time.time() < deadline:
        time.sleep(0.2)
    found = left(folders, mark)
    for pid, line, own in found:
        print(f"left running: {pid} {line[:200]}")
        if own:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    print(f"{len(found)} processes of the tests left running")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
