"""A terminal that the test plays: the far end of a pseudo-terminal, whose
near end is the controlling terminal of a shell command. It answers the
requests for the cursor (CSI 6 n) and for the device attributes (CSI c) at
once, late, behind each other or never, types keys at given moments, and
keeps every byte that reaches it. The kernel's line discipline between the
two is the real one: echo, line editing and the keys that signal work as on
any terminal.

    played = play("PROGRAM ARGS", answers="late", keys=[("request", b"2\\r")])

The command runs as `sh -c` would run it from a shell: after `stty -g`, and
followed by `stty -g` again and by a reader that takes whatever the
terminal's input still holds for half a second, as the shell's next read
would.
"""
import fcntl
import os
import pty
import re
import select
import shlex
import signal
import struct
import sys
import tempfile
import termios
import time

CURSOR_REQUEST = b"\x1b[6n"
REQUEST = re.compile(rb"\x1b\[(6n|0?c)")
RENDITION = re.compile(rb"\x1b\[([0-9;]*)m")
VISIBILITY = re.compile(rb"\x1b\[\?25([hl])")
SHAPE = re.compile(rb"\x1b\[(\d*) q")

# How each kind of terminal answers: the delay of the cursor's report and of
# the attributes' answer after their request, or None for no answer.
ANSWERS = {
    "once": (0.0, 0.0),
    "late": (0.3, 0.3),
    "never": (None, None),
    "trailing": (0.0, 0.5),  # the attributes' answer 0.5 s behind the report
}

# The shell's next read, after the program: all that the input holds then,
# until half a second passes without more. Its raw mode is set without a
# flush, so that nothing that waits is thrown away; the canonical mode's
# lines and a line begun are read alike.
READER = ("import os, select, sys, termios; old = termios.tcgetattr(0); raw = termios.tcgetattr(0);"
          " raw[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN);"
          " raw[6][termios.VMIN] = 1; raw[6][termios.VTIME] = 0;"
          " termios.tcsetattr(0, termios.TCSANOW, raw); left = b''\n"
          "while select.select([0], [], [], 0.5)[0]:\n"
          "    more = os.read(0, 65536)\n"
          "    if not more: break\n"
          "    left += more\n"
          "termios.tcsetattr(0, termios.TCSANOW, old); open(sys.argv[1], 'w').write(left.hex())")


class Played:
    """What the played terminal saw of one run."""

    def __init__(self):
        self.sent = b""          # every byte the terminal received
        self.requests = 0        # the cursor requests among them
        self.sent_when_typed = []  # len(sent) when each key was typed
        self.hung = False        # ended by the timeout
        self.seconds = 0.0
        self.status = None       # the command's exit status, as sh gives it
        self.before = self.after = ""  # stty -g around the command
        self.left = ""           # hex of what the shell's next read got
        self.report = ""         # the program's report file

    def rendition(self):
        """The rendition last sent: "default", or its SGR parameters."""
        found = RENDITION.findall(self.sent)
        if not found or found[-1] in (b"", b"0"):
            return "default"
        return found[-1].decode()

    def cursor_shown(self, upto=None):
        found = VISIBILITY.findall(self.sent[:upto])
        return not found or found[-1] == b"h"

    def shape(self):
        found = SHAPE.findall(self.sent)
        return found[-1].decode() if found else None


def play(command, answers="once", keys=(), env=None, size=(80, 24), row=5, timeout=20,
         answer_delay=None, link=None):
    """Runs the shell command on the played terminal. keys are pairs of a
    moment and bytes: "request" (when the first cursor request arrives,
    before it is answered), a number of seconds from the start, or a text
    that the terminal has received, then 0.3 s. answer_delay overrides the
    delay of both answers. The cursor's report is always row `row`,
    column 1. A moment may also be a pair of a text and a pause after it.
    link, when given, plays the link's faults: its step(played, master,
    seconds) is called between reads, and the terminal reads nothing of
    what the program sends while it returns False, as a far end that
    stalls."""
    report_delay, attributes_delay = ANSWERS[answers]
    if answer_delay is not None:
        report_delay = attributes_delay = answer_delay
    played = Played()
    with tempfile.TemporaryDirectory() as scratch:
        files = {n: os.path.join(scratch, n) for n in ("before", "after", "status", "left")}
        script = (f"stty -g > {files['before']}; {command}; echo $? > {files['status']};"
                  f" stty -g > {files['after']};"
                  f" {shlex.quote(sys.executable)} -c {shlex.quote(READER)} {files['left']}")
        environment = dict(os.environ, TERM="xterm-256color")
        environment.update(env or {})
        pid, master = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
            os.execve("/bin/sh", ["sh", "-c", script], environment)
        start = time.monotonic()
        due = []  # (moment, bytes) of the answers
        pending = list(keys)
        tail = b""
        try:
            while True:
                now = time.monotonic()
                if now - start > timeout:
                    played.hung = True
                    break
                for moment, data in [d for d in due if d[0] <= now]:
                    due.remove((moment, data))
                    os.write(master, data)
                for key in list(pending):
                    moment, data = key
                    if isinstance(moment, str) and moment != "request":
                        moment = (moment, 0.3)
                    if isinstance(moment, tuple) and moment[0].encode() in played.sent:
                        pending.remove(key)
                        pending.append((now - start + moment[1], data))
                    elif isinstance(moment, (int, float)) and now - start >= moment:
                        pending.remove(key)
                        played.sent_when_typed.append(len(played.sent))
                        os.write(master, data)
                wait = min([d[0] for d in due] + [now + 0.05]) - now
                if link is not None and not link.step(played, master, now - start):
                    time.sleep(max(0.0, wait))
                    continue
                ready, _, _ = select.select([master], [], [], max(0.0, wait))
                if not ready:
                    continue
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                played.sent += data
                seen = tail + data
                for request in REQUEST.finditer(seen):
                    if request.group(0) == CURSOR_REQUEST:
                        played.requests += 1
                        for key in [k for k in pending if k[0] == "request"]:
                            pending.remove(key)
                            played.sent_when_typed.append(len(played.sent))
                            os.write(master, key[1])
                        if report_delay is not None:
                            due.append((time.monotonic() + report_delay,
                                        f"\x1b[{row};1R".encode()))
                    elif attributes_delay is not None:
                        due.append((time.monotonic() + attributes_delay, b"\x1b[?62;c"))
                cut = seen.rfind(b"\x1b")
                tail = seen[cut:] if cut >= 0 and len(seen) - cut < 4 else b""
                if REQUEST.search(tail):
                    tail = b""
        finally:
            if played.hung:
                os.killpg(pid, signal.SIGKILL)
            _, status = os.waitpid(pid, 0)
            os.close(master)
        played.seconds = time.monotonic() - start

        def text(name):
            try:
                with open(files[name]) as f:
                    return f.read().strip()
            except OSError:
                return ""

        played.before, played.after, played.left = text("before"), text("after"), text("left")
        played.status = int(text("status")) if text("status") else None
    return played
