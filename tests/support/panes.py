"""What the benchmarks share: the Debian packages they install, a command
run in a fresh 80 x 25 tmux pane under TERM=xterm-256color, and strace's
count of the system calls that a command makes there."""
import os
import shlex
import subprocess
import sys
import time

from tmux import Tmux


def install_missing(packages):
    missing = [p for p in packages
               if subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", p],
                                 capture_output=True, text=True).stdout != "installed"]
    if missing:
        as_root = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(as_root + ["apt-get", "install", "-y", "-q", *missing], check=True)


def in_pane(command, done, timeout=600):
    """Runs a shell command in the pane until the file done exists, which
    is removed first, so that an earlier run's is never taken for it."""
    if os.path.exists(done):
        os.remove(done)
    tmux = Tmux(f"clear; export TERM=xterm-256color; {command}; touch {shlex.quote(done)}",
                80, 25)
    try:
        deadline = time.time() + timeout
        while not os.path.exists(done):
            if time.time() > deadline:
                sys.exit(f"timed out: {command}")
            time.sleep(0.2)
    finally:
        tmux.close()


def counted_calls(command, scratch):
    """strace -f -c's total of the command's system calls in the pane, which
    leaves out exit_group, as it never returns."""
    out, done = os.path.join(scratch, "strace"), os.path.join(scratch, "done-strace")
    if os.path.exists(out):
        os.remove(out)
    in_pane(f"strace -f -c -o {out} {command}", done)
    with open(out) as f:
        # The total's line: % time, seconds, usecs/call, calls[, errors] total.
        total = [line for line in f if line.split()[-1:] == ["total"]]
    return int(total[0].split()[3])
