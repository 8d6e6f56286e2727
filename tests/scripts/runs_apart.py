#!/usr/bin/env python3
"""Two runs of the tests on one machine: the check of what a run left
running (tests/support/left_running.py) ends what carries its own run's
mark, and leaves another run's tmux server, GNU screen session and
processes running, one whose command line names the folder checked too
(./scripts/test runs its presets' tests side by side, each with a mark of
its own, in one source folder).

usage: runs_apart.py
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "support", "left_running.py")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def main():
    stamp = f"{os.getpid()}-{time.monotonic_ns()}"
    other, this = f"other{stamp}", f"this{stamp}"
    server = f"uptime-checks-{other}-1-1"
    environment = dict(os.environ, CONSOLE_TESTS_RUN=other)
    subprocess.run(["tmux", "-L", server, "-f", "/dev/null", "new-session", "-d", "sleep 60"],
                   env=environment, check=True)
    others = subprocess.Popen(["sleep", "60"], env=environment)
    mine = subprocess.Popen(["sleep", "60"], env=dict(os.environ, CONSOLE_TESTS_RUN=this))
    naming = None
    failures = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            naming = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)",
                                       folder], env=environment)
            result = subprocess.run([sys.executable, CHECK, folder], capture_output=True,
                                    text=True, env=dict(os.environ, CONSOLE_TESTS_RUN=this))
        mine.wait(timeout=10)
        print(result.stdout.strip())
        if result.returncode != 1 or mine.returncode is None:
            failures.append("this run's own process was not found and ended")
        if not alive(others.pid):
            failures.append("the other run's process was ended")
        if not alive(naming.pid):
            failures.append("the other run's process that names the folder was ended")
        if f"left running: {naming.pid} " in result.stdout:
            failures.append("the other run's process that names the folder was counted")
        if subprocess.run(["tmux", "-L", server, "has-session"], capture_output=True).returncode:
            failures.append("the other run's tmux server was ended")
    finally:
        subprocess.run(["tmux", "-L", server, "kill-server"], capture_output=True)
        for process in (others, naming):
            if process is not None:
                process.kill()
                process.wait()
        if mine.poll() is None:
            mine.kill()
            mine.wait()
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print("ok: the other run's server and processes survive, this run's process is ended")


if __name__ == "__main__":
    main()
