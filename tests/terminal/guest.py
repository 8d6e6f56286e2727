#!/usr/bin/env python3
"""The library inside other people's programs: one row a program's shape,
each run by guest.c on a terminal that tests/support/play_terminal.py
plays, and held to what its user would see: the shell's settings before and
after, what reached the program's own reads and the shell's, the rendition
and cursor that the terminal is left with, and the rows reported.

usage: guest.py ANSWERS GUEST [--tsan GUEST_TSAN]

ANSWERS is how the terminal answers its requests: once, late (0.3 s),
never, or trailing (the attributes' answer 0.5 s behind the cursor's
report). Every row runs under once, late and never; the rows marked so also
under trailing; the fork whose child asks for the cursor, which a race
decides, runs twenty times under once. With --tsan, the exit while a
thread draws and that fork run once more, with guest.c and the library
built with ThreadSanitizer, which must report no race.
"""
import os
import shlex
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from play_terminal import play  # noqa: E402

HEIGHT = 24
ROW = 5  # the row that the played terminal reports


def report_is(wanted, line=0):
    """The report's line (the first unless given) is wanted: a text, or a
    function of the way of answering that gives it."""
    def check(p, answers):
        lines = p.report.split("\n")
        got = lines[line] if line < len(lines) else None
        want = wanted(answers) if callable(wanted) else wanted
        return [] if got == want else [f"the program reported {got!r}, not {want!r}"]
    return check


def pin_hidden(p, answers):
    problems = report_is(lambda a: "1234")(p, answers)
    if b"1234" in p.sent:
        problems.append("the PIN showed on the screen")
    if p.sent_when_typed and p.cursor_shown(p.sent_when_typed[0]):
        problems.append("the program's hidden cursor was shown while it read")
    return problems


def no_echo_of(keys):
    def check(p, answers):
        typed = p.sent_when_typed[0] if p.sent_when_typed else len(p.sent)
        return [f"the keys {keys!r} were echoed over the program's output"] \
            if keys in p.sent[typed:] else []
    return check


def requests_are(count):
    return lambda p, answers: [] if p.requests == count else \
        [f"the terminal was asked {p.requests} times, not {count}"]


def parents_request_only(p, answers):
    """The parent's one request and none of the child's, where the platform
    can see the program's own output; a build that cannot asks again at
    each call that needs the cursor while standard output is the
    terminal, and its count says nothing of the child."""
    if os.environ.get("CONSOLE_WRITE_COUNTS_UNSEEN"):
        return []
    return requests_are(1)(p, answers)


def asked_after_output(p, answers):
    """Standard output between the queries has the terminal asked again,
    unless it never answered."""
    return requests_are(1 if answers == "never" else 3)(p, answers)


def no_race(p, answers):
    return ["ThreadSanitizer reported a race"] if b"ThreadSanitizer" in p.sent else []


def shows(text):
    return lambda p, answers: [] if text in p.sent else [f"{text!r} never reached the terminal"]


def no_answer_echoed(p, answers):
    return ["an answer was echoed on the screen"] if b"^[[" in p.sent else []


def fifo_entry(folder):
    os.mkfifo(os.path.join(folder, "x", "xterm-guest"))


def tty_entry(folder):
    os.symlink("/dev/tty", os.path.join(folder, "x", "xterm-guest"))


def rows_wanted(answers):
    return f"{HEIGHT} {HEIGHT} {HEIGHT}" if answers == "never" else f"{ROW} {ROW} {ROW}"


# A fault that a race decides shows in about one run in five there: the
# row runs this often under the answers at once.
RACED_RUNS = 20
RACED = {"fork_ask", "fork_first", "fork_asks_first"}

# shape, guest's arguments after REPORT, keys, the terminfo entry, the
# shell's next read, checks, and whether it runs under trailing too.
SHAPES = [
    ("fork_exit", "", [(("PIN: ", 1.5), b"1234\r")], None, "", [pin_hidden], False),
    ("fork_term", "", [(("PIN: ", 1.5), b"1234\r")], None, "", [pin_hidden], False),
    ("fork_ask", "", [(("PIN: ", 1.5), b"1234\r")], None, "", [pin_hidden], False),
    # A worker forked before the read: it makes no request while the read
    # waits, and the read takes no key while the worker's request waits.
    ("fork_first", "", [(("PIN: ", 1.5), b"1234\r")], None, "", [pin_hidden, parents_request_only],
     False),
    ("fork_asks_first", "", [(("PIN: ", 1.5), b"1234\r")], None, "", [pin_hidden], False),
    ("raw_first", "", [], None, "", [shows(b"drawn")], False),
    ("menu", "", [("request", b"2\r")], None, "",
     [report_is(lambda a: "2"), no_echo_of(b"2\r\n")], False),
    ("raw_key", "", [("request", b"\x03")], None, "", [report_is(lambda a: "03")], False),
    ("thread_exit", "", [], None, "", [shows(b"status ")], False),
    ("atexit_first", "", [], None, "", [shows(b"bye")], False),
    ("rows", "", [], None, "", [report_is(rows_wanted), asked_after_output, no_answer_echoed],
     True),
    ("log", "{scratch}/log >{scratch}/out 2>&1", [], None, "", [requests_are(1)], True),
    ("clear", "", [], fifo_entry, "", [shows(b"cleared")], False),
    ("clear", "", [(0.3, b"hello\r")], tty_entry, "68656c6c6f", [shows(b"cleared")], False),
    ("alarm", "", [], None, "", [shows(b"drawing")], False),
    # A handler's call while the program's first call sets the library up.
    ("alarm_first", "", [], None, "", [report_is("raised"), shows(b"drawing")], False),
    # Escape alone, then x: the wait for the rest of Escape's sequence ends
    # while signals come every millisecond.
    ("alarm_read", "", [(("PIN: ", 0.3), b"\x1b"), (("PIN: ", 0.8), b"x\r")], None, "",
     [report_is("1b78")], False),
    ("alarm_exit", "", [], None, "", [], False),
]


# The architecture whose programs run under qemu-user, in a cross build.
EMULATED = os.environ.get("CONSOLE_EMULATED_ARCH", "")


def run(shape, arguments, keys, entry, left, checks, answers, guest, options=None):
    """options: "status", the exit status that the shell sees (0, and the
    report's "done", unless given); "settings", a function of the run that
    gives the shell's settings wanted after it, when not those from before;
    "size", the terminal's; "env", more of the environment, in which
    {scratch} stands for the run's folder; "setup", a function of that
    folder run first; "own_left", the shell's next read held by a check
    of the row's own."""
    options = options or {}
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        env = {}
        if entry is not None:
            os.mkdir(os.path.join(scratch, "x"))
            entry(scratch)
            env = {"TERMINFO": scratch, "TERM": "xterm-guest"}
        if "setup" in options:
            options["setup"](scratch)
        env.update({k: v.format(scratch=scratch) for k, v in options.get("env", {}).items()})
        command = f"{shlex.quote(guest)} {shape} {report} {arguments.format(scratch=scratch)}"
        played = play(command, answers, keys, env=env, size=options.get("size", (80, HEIGHT)),
                      row=ROW)
        if os.path.exists(report):
            with open(report) as f:
                played.report = f.read()
        played.scratch_files = {name: open(os.path.join(scratch, name), "rb").read()
                                for name in os.listdir(scratch)
                                if os.path.isfile(os.path.join(scratch, name))}
    problems = []
    status = options.get("status", 0)
    if played.hung:
        problems.append("the program never ended")
    elif played.status != status:
        problems.append(f"the program ended with status {played.status}, not {status}")
    if status == 0 and not played.report.endswith("done\n"):
        problems.append("the program did not get to its end")
    wanted = options["settings"](played) if "settings" in options else played.before
    if played.after != wanted:
        problems.append(f"the shell's settings went from {played.before} to {played.after},"
                        f" not {wanted}")
    if not options.get("own_left") and (not played.left.startswith(left) or
                                        (not left and played.left)):
        problems.append(f"the shell's next read got {played.left or 'nothing'}")
    if played.rendition() != "default":
        problems.append(f"the terminal was left in the rendition {played.rendition()}")
    if not played.cursor_shown():
        problems.append("the cursor was left hidden")
    if played.shape() not in (None, "0"):
        problems.append(f"the cursor was left in shape {played.shape()}")
    for check in checks:
        problems += check(played, answers)
    return played, problems


def run_repeatedly(name, runs, one_run):
    """One row's runs, until one has a problem, each printed with its
    figures and problems: 1 when one had a problem, 0 otherwise."""
    for attempt in range(runs):
        played, problems = one_run()
        print(f"{name}{f' #{attempt + 1}' if runs > 1 else ''}: {played.requests}"
              f" request(s), {played.seconds:.2f} s,"
              f" report {played.report.split(chr(10))[0]!r}"
              + "".join(f"\n    {p}" for p in problems))
        if problems:
            return 1
    return 0


def main():
    answers, guest = sys.argv[1], sys.argv[2]
    shapes = [row + (guest, "") for row in SHAPES]
    if sys.argv[3:4] == ["--tsan"]:
        shapes += [row[:5] + (row[5] + [no_race], row[6], sys.argv[4], " (ThreadSanitizer)")
                   for row in SHAPES if row[0] in ("thread_exit", "fork_ask")]
    failed = 0
    for shape, arguments, keys, entry, left, checks, trailing, program, built in shapes:
        if answers == "trailing" and not trailing:
            continue
        name = shape + (f" ({entry.__name__})" if entry else "") + built
        runs = RACED_RUNS if shape in RACED and answers == "once" and not built else 1
        failed += run_repeatedly(name, runs, lambda: run(shape, arguments, keys, entry, left,
                                                         checks, answers, program))
    if failed:
        print(f"{failed} shape(s) failed under {answers}")
        sys.exit(1)


if __name__ == "__main__":
    main()
