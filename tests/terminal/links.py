#!/usr/bin/env python3
"""The library on links that stall, stop or wait, and its requests among
the keys typed around them: one row a case, each run by guest.c on a
terminal that tests/support/play_terminal.py plays.

usage: links.py GUEST

The stalled rows draw without end and stop the link once the drawing has
reached the terminal: its far end stops reading, as a stalled ssh link
does, or it sends XOFF, as Ctrl+S does. Then TERM, INT, HUP or QUIT is
sent with kill(), or the program ends by exit() from a handler or from main
while a thread draws. The program must end while the link is still
stalled, as a program without the library does, with the shell's settings
given back: the colours' and the cursor's sequences may be lost there, the
settings never. The link is taken up again once the program has ended, or
after PATIENCE seconds.

The other rows hold the requests for the cursor to what the keys typed
around them and a stopped output make of them: Ctrl+S before a request and
Ctrl+Q 3.5 s later, one key or 5000 typed during a request, a line begun
before it, keys right behind its answers, and a key typed after them.
"""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from play_terminal import play  # noqa: E402

PATIENCE = 3.0  # seconds a stalled link waits for the program to end
SETTLE = 0.3  # seconds between the stall and the signal, for the writes to block
XOFF, XON = b"\x13", b"\x11"
CURSOR_REQUEST = "\x1b[6n"


def ended(pid):
    """The process has ended: it is gone, or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


class Stall:
    """Stalls the link once `after` has reached the terminal ("read": its
    far end stops reading; "xoff": it sends XOFF), then sends the program,
    whose pid is its report's first line, the signal, and takes the link up
    again once the program has ended, or after PATIENCE seconds."""

    def __init__(self, how, report, number, after=b"endless "):
        self.how, self.report, self.number, self.after = how, report, number, after
        self.phase, self.at, self.pid = "drawing", 0.0, None
        self.ended_stalled = False  # the program ended while the link was stalled
        self.signalled = False

    def step(self, played, master, seconds):
        if self.phase == "drawing" and self.after in played.sent:
            if self.how == "xoff":
                os.write(master, XOFF)
            self.phase, self.at = "stalled", seconds
        elif self.phase == "stalled" and seconds - self.at >= SETTLE:
            with open(self.report) as f:
                self.pid = int(f.readline().split()[1])
            os.kill(self.pid, self.number)
            self.signalled = True
            self.phase, self.at = "signalled", seconds
        elif self.phase == "signalled" and (ended(self.pid) or seconds - self.at > PATIENCE):
            self.ended_stalled = ended(self.pid)
            if self.how == "xoff":
                os.write(master, XON)
            self.phase = "taken up"
        return not (self.how == "read" and self.phase in ("stalled", "signalled"))


def report_of(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def check_stalled(guest, shape, how, number):
    """One stalled row: the problems found."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        link = Stall(how, report, number)
        # Standard error apart: qemu-user reports a signal's core dump
        # there, and that write would wait on the stalled link.
        errors = os.path.join(scratch, "errors")
        played = play(f"{guest} {shape} {report} 2>{errors}", "once", link=link, timeout=30)
        text = report_of(report)
    problems = []
    name = signal.Signals(number).name
    if not link.signalled:
        problems.append("the drawing never reached the terminal")
    elif not link.ended_stalled:
        problems.append(f"the program still ran {PATIENCE} s after {name}, with the link stalled")
    status = 0 if number == signal.SIGUSR1 else 128 + number
    if played.status != status:
        problems.append(f"the program ended with status {played.status}, not {status}")
    if number == signal.SIGUSR1 and not text.endswith("done\n"):
        problems.append("the program did not get to its exit()")
    if played.after != played.before:
        problems.append(f"the shell's settings went from {played.before} to {played.after}")
    if played.left:
        problems.append(f"the shell's next read got {played.left}")
    return played, problems


def check_asked(guest, shape, arguments, keys, answers="once", report="5\n", left="",
                echoed=None, requests=1):
    """One row of a request among keys: the report, the shell's next read
    (hex, or a check of the run that gives its problems) and settings, the
    requests made, no answer echoed, and the bytes echoed after the first
    key typed (echoed): a text that must be there, or None for none of the
    keys typed."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "report")
        played = play(f"{guest} {shape} {path} {arguments}", answers, keys)
        text = report_of(path)
    problems = []
    if played.hung or played.status != 0:
        problems.append(f"the program ended with status {played.status}")
    if text != report + "done\n":
        problems.append(f"the program reported {text!r}, not {report!r}")
    if callable(left):
        problems += left(played)
    elif played.left != left:
        got = bytes.fromhex(played.left)
        problems.append(f"the shell's next read got {got[:60]!r} ({len(got)} bytes),"
                        f" not {bytes.fromhex(left)[:60]!r}")
    if played.after != played.before:
        problems.append(f"the shell's settings went from {played.before} to {played.after}")
    if played.requests != requests:
        problems.append(f"the terminal was asked {played.requests} times, not {requests}")
    if b"^[[" in played.sent:
        problems.append("an answer was echoed on the screen")
    typed = played.sent[played.sent_when_typed[0]:] if played.sent_when_typed else b""
    if echoed is None:
        for moment, key in keys:
            if key.strip(XOFF + XON) and key[:8] in typed:
                problems.append(f"the keys {key[:8]!r}... were echoed")
    elif echoed not in typed:
        problems.append(f"{echoed!r}, typed under the shell's settings, was not echoed")
    return played, problems


ANSWERS = b"\x1b[5;1R\x1b[?62;c"
BEHIND = bytes(range(0x30, 0x7b)) + b"0123456789" * 3  # 105 keys, more than one read
PASTE = bytes(0x61 + i % 26 for i in range(5000))


def prefix_of(keys, shortest):
    """The shell's next read got the first keys, at least `shortest`."""
    def check(played):
        got = bytes.fromhex(played.left)
        return [] if len(got) >= shortest and keys.startswith(got) else \
            [f"the shell's next read got {len(got)} bytes, not the first {shortest} or more"
             f" of the {len(keys)} typed"]
    return check


# name, shape and its arguments, keys, and check_asked's options.
ASKED = [
    ("Ctrl+S before the request, Ctrl+Q 3.5 s later", "ask", "",
     [(0.0, XOFF), (3.5, XON)], {}),
    ("one key typed during the request", "ask", "", [("request", b"x")], {"left": "78"}),
    ("a key typed after the answers, while the program waits", "ask", "1500",
     [((CURSOR_REQUEST, 0.8), b"z")], {"left": "7a", "echoed": b"z"}),
    ("a line begun before the request", "typed_ask", "", [(0.3, b"ab")],
     {"report": "24 echo icanon\n", "left": "6162", "requests": 0, "echoed": b"ab"}),
    ("keys right behind the answers", "ask", "",
     [("request", b"ab"), ((CURSOR_REQUEST, 0.2), ANSWERS + BEHIND)],
     {"answers": "never", "left": (b"ab" + BEHIND).hex()}),
    ("5000 keys pasted during the request", "ask", "", [("request", PASTE)],
     {"left": prefix_of(PASTE, 4000)}),
]


def main():
    guest = sys.argv[1]
    failed = 0
    rows = [(f"{shape} ({how}), {signal.Signals(number).name}",
             lambda shape=shape, how=how, number=number: check_stalled(guest, shape, how, number))
            for how in ("read", "xoff")
            for shape, number in [("endless", signal.SIGTERM), ("endless", signal.SIGINT),
                                  ("endless", signal.SIGHUP), ("endless", signal.SIGQUIT),
                                  ("endless_exit", signal.SIGUSR1),
                                  ("endless_return", signal.SIGUSR1)]]
    for name, shape, arguments, keys, options in ASKED:
        rows.append((name, lambda shape=shape, arguments=arguments, keys=keys, options=options:
                     check_asked(guest, shape, arguments, keys, **options)))
    for name, one in rows:
        played, problems = one()
        print(f"{name}: {played.requests} request(s), {played.seconds:.2f} s"
              + "".join(f"\n    {p}" for p in problems), flush=True)
        failed += bool(problems)
    if failed:
        print(f"{failed} row(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
