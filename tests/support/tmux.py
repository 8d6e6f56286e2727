"""The tmux helpers of the checks: a private tmux server with one pane,
its command run in GNU screen inside the pane if asked, always ended with
every process it started, GNU screen's session too, the reader of tmux's colour
codes in its captures, and the text of other programs that a screen holds
before a check draws on it. Checks under Wine and on the terminal, the
picture and the bench all use them from here."""
import atexit
import os
import re
import shlex
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from widths import two_cells  # noqa: E402

# tmux and what it runs see no Wine diagnostics.
ENV = dict(os.environ, WINEDEBUG="-all")
SCREENRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screenrc")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def checks_name():
    """The start of the names of this run's tmux servers and GNU screen
    sessions: uptime-checks-, then the run's mark (CONSOLE_TESTS_RUN) where
    the run has one."""
    mark = "".join(c for c in os.environ.get("CONSOLE_TESTS_RUN", "") if c.isalnum() or c == "-")
    return f"uptime-checks-{mark + '-' if mark else ''}"


class Tmux:
    """A private tmux server with one pane running a shell command, in GNU
    screen run in the pane when in_screen: the pane then shows what screen
    shows. screen_encoding is then its window's encoding, which screen
    converts from and to the pane's UTF-8 (its own default otherwise), and
    screen_commands lines of its configuration beyond the suite's own, in
    force before the command starts."""

    started = 0
    running = []  # servers not yet ended, ended at the latest when Python exits

    def __init__(self, command, width=100, height=30, in_screen=False, screen_encoding=None,
                 screen_commands=()):
        # A server of its own each time: one just killed may still be going.
        # GNU screen's session, if any, has the same name.
        # Its name carries the run's mark, by which the check of what a run
        # left running ends its own servers and no other run's.
        Tmux.started += 1
        self.socket = f"{checks_name()}{os.getpid()}-{Tmux.started}"
        self.in_screen = in_screen
        self.screenrc = None
        if in_screen:
            rc, utf8 = SCREENRC, ""
            if screen_encoding is not None or screen_commands:
                self.screenrc = rc = f"/tmp/{self.socket}.screenrc"
                with open(rc, "w") as f:
                    f.write(f"source {SCREENRC}\n")
                    if screen_encoding is not None:
                        f.write(f"defencoding {screen_encoding}\n")
                    f.writelines(f"{line}\n" for line in screen_commands)
            if screen_encoding is not None:
                utf8 = " -U"  # the pane's own encoding
            command = (f"screen{utf8} -S {self.socket} -c {shlex.quote(rc)}"
                       f" sh -c {shlex.quote(command + '; sleep 60')}")
        end_at_exit()
        self.run("new-session", "-d", "-x", str(width), "-y", str(height),
                 command + "; sleep 60")
        Tmux.running.append(self)
        # The pane's shell leads a session of its own, which every process
        # the command starts joins unless it leaves it.
        self.session = int(self.run("display-message", "-p", "#{pane_pid}"))

    def run(self, *args):
        # -f /dev/null: none of the user's own settings.
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=ENV,
                              check=True,
                              capture_output=True, text=True).stdout

    def settled(self, *capture):
        """capture-pane with these options once two looks 0.2 s apart agree:
        the pane shows the bytes that it was sent in its own time, later
        still through a terminal run inside it."""
        last = None
        for _ in range(25):
            now = self.run("capture-pane", "-p", *capture)
            if now == last:
                return now
            last = now
            time.sleep(0.2)
        return last

    def screen(self, colours=False):
        return self.run("capture-pane", "-p", *(["-e"] if colours else []))

    def wait_for(self, predicate, what, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self.screen()):
                return
            time.sleep(0.2)
        fail(f"timed out waiting for {what}; screen:\n{self.screen()}")

    def wait_for_prompt(self, prompt):
        """Until the prompt shows, and a moment more: a hidden read writes its
        prompt, then flushes the input, and keys typed before that flush are
        thrown away."""
        self.wait_for(lambda s: prompt in s, f"the prompt {prompt!r}")
        time.sleep(0.3)

    def type(self, keys, enter=False):
        self.run("send-keys", "-l", keys)
        if enter:
            self.run("send-keys", "Enter")

    def keys(self, *keys):
        """Keys by tmux's names: Enter, BSpace, C-c, or a character."""
        self.run("send-keys", *keys)

    def sessions(self):
        """The sessions of what the pane started: the pane's own, and GNU
        screen's, whose daemon leads a session of its own, as each of its
        windows does."""
        found = [self.session]
        if not self.in_screen:
            return found
        listed = subprocess.run(["screen", "-ls", self.socket], capture_output=True,
                                text=True).stdout
        daemons = {int(pid) for pid in re.findall(r"^\s*(\d+)\." + re.escape(self.socket) + r"\s",
                                                  listed, re.MULTILINE)}
        return found + sorted(daemons) + [sid for _, ppid, sid in processes() if ppid in daemons]

    def close(self):
        """Ends the server and GNU screen's session, then the processes of
        their sessions: the server's end hangs them up, and one still there
        after a moment, one that ignores the hangup or catches it and carries
        on, is killed."""
        if self not in Tmux.running:
            return
        Tmux.running.remove(self)
        sessions = self.sessions()
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=ENV, capture_output=True)
        if self.in_screen:
            subprocess.run(["screen", "-S", self.socket, "-X", "quit"], capture_output=True)
        if self.screenrc is not None:
            os.unlink(self.screenrc)
        deadline = time.time() + 1
        while session_members(*sessions) and time.time() < deadline:
            time.sleep(0.02)
        for pid in session_members(*sessions):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def processes():
    """Every live process, zombies left out, as (pid, ppid, session)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # After the command's name in parentheses: state, ppid, pgrp, session.
        state, ppid, _, sid = stat[stat.rindex(")") + 2:].split()[:4]
        if state != "Z":
            found.append((int(entry), int(ppid), int(sid)))
    return found


def session_members(*sessions):
    """The live processes of the sessions, from one look at /proc."""
    return [pid for pid, _, sid in processes() if sid in sessions]


def end_at_exit():
    """Every server still running is ended when Python exits, also on the
    termination and hangup signals that a test runner or a closed terminal
    sends: they raise SystemExit, so that finally clauses run too, as they do
    for Ctrl-C. A signal whose handler someone else set is left alone."""
    if getattr(end_at_exit, "done", False):
        return
    end_at_exit.done = True
    atexit.register(lambda: [tmux.close() for tmux in list(Tmux.running)])
    for number in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_DFL:
            signal.signal(number, lambda number, _: sys.exit(128 + number))


# The SGR state of capture-pane -e: foreground, background (39 and 49 are
# the defaults), underline, reverse video.
DEFAULT_PEN = (39, 49, False, False)


def drawn_cells(line, pen=DEFAULT_PEN):
    """The characters of a captured row, each with the SGR state it was
    drawn in, and the state at the row's end; capture-pane carries that
    state on to the next row."""
    out, i = [], 0
    foreground, background, underline, reverse = pen
    while i < len(line):
        sgr = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if sgr:
            for code in (int(part or 0) for part in sgr.group(1).split(";")):
                if code == 0:
                    foreground, background, underline, reverse = DEFAULT_PEN
                elif code in (4, 24):
                    underline = code == 4
                elif code in (7, 27):
                    reverse = code == 7
                elif 30 <= code <= 39 or 90 <= code <= 97:
                    foreground = code
                elif 40 <= code <= 49 or 100 <= code <= 107:
                    background = code
            i += sgr.end()
        elif line[i] == "\x1b":
            i += re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|.)", line[i:]).end()
        else:
            out.append((line[i], foreground, background, underline, reverse))
            # A wide character's second cell, which the capture leaves out.
            if two_cells(line[i]):
                out.append(("", foreground, background, underline, reverse))
            i += 1
    return out, (foreground, background, underline, reverse)


def cells(line):
    """The characters of a captured row, each with its foreground SGR code,
    None for the default colour."""
    return [(c, None if fg == 39 else str(fg)) for c, fg, *_ in drawn_cells(line)[0]]


def coloured(capture):
    """capture-pane -e output as rows of characters, each with its
    foreground SGR code, None for the default colour: read from the whole
    capture, whose colours carry from one row to the next."""
    return [[(c, None if fg == 39 else str(fg)) for c, fg, *_ in row] for row in shown(capture)]


def shown(capture):
    """capture-pane -e -N output as rows of drawn cells."""
    rows, pen = [], DEFAULT_PEN
    for line in capture.split("\n"):
        row, pen = drawn_cells(line, pen)
        rows.append(row)
    return rows


def filler_row(n, width):
    """Row n of the text that other programs left on the screen."""
    text = f"r{n:02d}-" + "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 3
    return text[:width - 1]


def fill_command(width, rows):
    """A shell command that prints rows of other programs' text, each one
    cell short of the width, the cursor left at the start of the row
    below the last."""
    lines = "\n".join(filler_row(n, width) for n in range(1, rows + 1))
    return f"printf '%s\\n' {shlex.quote(lines)}"


def look_of(rows, text):
    """The drawn cells of the last place where the text shows in rows (as
    shown() gives them), or None."""
    for row in reversed(rows):
        line = "".join(cell[0] for cell in row)
        at = line.rfind(text)
        if at >= 0:
            return row[at:at + len(text)]
    return None
