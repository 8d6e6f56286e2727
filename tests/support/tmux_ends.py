#!/usr/bin/env python3
"""The tmux helper ends its server and every process that its pane started,
however the check that made it ends.

usage: tmux_ends.py PROBE

For each case a check runs in a process of its own: it starts a pane, its
command in GNU screen for some cases, waits until what the pane runs is
going, prints the sessions of what the pane started and the server's
socket, which also names screen's session, and then ends as the case says.
Afterwards no process of those sessions may be alive, and neither the
server nor screen's session may be left.

  PROBE  the terminal platform's probe; its hidden read waits for keys
"""
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux import Tmux, fail, session_members  # noqa: E402

# What the pane runs, how the check ends, and whether in GNU screen.
CASES = [
    ("a hidden read waiting for keys, the check failing", "{probe} pid {report}", "fails"),
    ("a hidden read in GNU screen, the check failing", "{probe} pid {report}", "fails",
     "screen"),
    ("a process in GNU screen that ignores the hangup, the check stopped by SIGTERM",
     "trap '' HUP; printf '%s\\n' $$ > {report}; exec sleep 600", "terminated", "screen"),
    ("a process that ignores the hangup, the check failing",
     "trap '' HUP; printf '%s\\n' $$ > {report}; exec sleep 600", "fails"),
    ("a process that catches the hangup and carries on, the check failing",
     "{python} -c 'import signal, time; signal.signal(signal.SIGHUP, lambda *_: None);"
     " open(\"{report}\", \"w\").write(\"up\\n\"); time.sleep(600)'", "fails"),
    ("a hidden read waiting for keys, the check stopped by SIGTERM",
     "{probe} pid {report}", "terminated"),
    ("a hidden read waiting for keys, the check stopped by SIGHUP",
     "{probe} pid {report}", "hung up"),
    ("a hidden read waiting for keys, the check ending without closing",
     "{probe} pid {report}", "returns"),
]


def child(command, ending, report, in_screen):
    """One check: the pane, then its end."""
    tmux = Tmux(command, in_screen=in_screen == "screen")
    deadline = time.time() + 20
    while not (os.path.exists(report) and os.path.getsize(report) > 0):
        if time.time() > deadline:
            fail("what the pane runs did not start")
        time.sleep(0.05)
    print(",".join(map(str, tmux.sessions())), tmux.socket, flush=True)
    if ending == "fails":
        try:
            fail("the check failed, as planned")
        finally:
            tmux.close()
    if ending == "returns":
        return
    time.sleep(600)  # the parent's signal ends the wait


def main():
    if sys.argv[1] == "--child":
        child(*sys.argv[2:6])
        return
    probe = sys.argv[1]
    failures = 0
    scratch = tempfile.TemporaryDirectory()
    for number, (what, command, ending, *in_screen) in enumerate(CASES):
        report = os.path.join(scratch.name, f"report-{number}")
        command = command.format(probe=shlex.quote(probe), report=report,
                                 python=shlex.quote(sys.executable))
        check = subprocess.Popen([sys.executable, __file__, "--child", command, ending, report,
                                  in_screen[0] if in_screen else "tmux"],
                                 stdout=subprocess.PIPE, text=True)
        sessions, socket = check.stdout.readline().split()
        if ending in ("terminated", "hung up"):
            check.send_signal(signal.SIGTERM if ending == "terminated" else signal.SIGHUP)
        check.wait(timeout=30)
        left = session_members(*map(int, sessions.split(",")))
        server = subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "has-session"],
                                capture_output=True).returncode == 0
        screen = socket in subprocess.run(["screen", "-ls", socket], capture_output=True,
                                          text=True).stdout
        print(f"{what}: {len(sessions.split(','))} sessions, {len(left)} processes left,"
              f" server {'running' if server else 'gone'},"
              f" screen's session {'left' if screen else 'gone'}")
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        if server:
            subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        if screen:
            subprocess.run(["screen", "-S", socket, "-X", "quit"], capture_output=True)
        if left or server or screen or (in_screen and "," not in sessions):
            failures += 1
    if failures:
        fail(f"{failures} of {len(CASES)} cases left something running")


if __name__ == "__main__":
    main()
