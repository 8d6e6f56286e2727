"""The tmux helpers of the checks: a private tmux server with one pane,
always ended, the reader of tmux's colour codes in its captures, and the
text of other programs that a screen holds before a check draws on it.
Checks under Wine, on the terminal, the comparison and the bench all use
them from here."""
import os
import re
import shlex
import subprocess
import sys
import time

# tmux and what it runs see no Wine diagnostics.
ENV = dict(os.environ, WINEDEBUG="-all")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Tmux:
    """A private tmux server with one pane running a shell command."""

    started = 0

    def __init__(self, command, width=100, height=30):
        # A server of its own each time: one just killed may still be going.
        Tmux.started += 1
        self.socket = f"uptime-checks-{os.getpid()}-{Tmux.started}"
        self.run("new-session", "-d", "-x", str(width), "-y", str(height),
                 command + "; sleep 60")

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

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=ENV, capture_output=True)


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
            i += 1
    return out, (foreground, background, underline, reverse)


def cells(line):
    """The characters of a captured row, each with its foreground SGR code,
    None for the default colour."""
    return [(c, None if fg == 39 else str(fg)) for c, fg, *_ in drawn_cells(line)[0]]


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
