"""What the Windows checks, the terminal checks and the comparison with Wine
read and run the same way: the uptime line's four texts and their colours,
the agreement of its fields, the program with no console, the example's
screen, and a path as a program under Wine names it."""
import os
import re
import subprocess
import time

from tmux import ENV, Tmux, fail  # ENV: Wine's own messages off

BREAKDOWN = r"(?:(\d+) days? (\d\d)|(\d+)):(\d\d):(\d\d)\.(\d{3})"
HOURS = r"(\d+\.\d\d) hours"
TICKS = r"([0-9A-F]{8})"
COUNTER = r"([0-9A-F]{8}:[0-9A-F]{8})"
LINE = re.compile(BREAKDOWN + HOURS + TICKS + COUNTER)

# The colours the line's attributes are drawn in, as tmux names them.
BRIGHT_RED, CYAN, GREEN, DEFAULT = "91", "36", "32", None


def windows_path(path):
    """The path through drive Z:, which Wine maps to the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def seconds(match):
    days, hour_of_day, total_hours, minutes, secs, millis = match.groups()[:6]
    hours = int(days) * 24 + int(hour_of_day) if days else int(total_hours)
    return hours * 3600 + int(minutes) * 60 + int(secs) + int(millis) / 1000


def check_agreement(match):
    """The hours field and the tick count tell the same uptime as the breakdown."""
    uptime = seconds(match)
    hours = float(match.group(7))
    ticks = int(match.group(8), 16) / 1000
    if abs(hours - uptime / 3600) > 0.005 + 1e-9:
        fail(f"{hours} hours disagree with a breakdown of {uptime} s")
    if abs(ticks - uptime) >= 1:
        fail(f"tick count {ticks} s disagrees with a breakdown of {uptime} s")


def fields_of(row):
    """The four fields of a captured row at their columns and in their
    colours, as one text."""
    text = "".join(c for c, _ in row)
    fields = [(1, BREAKDOWN, BRIGHT_RED), (30, HOURS, CYAN), (50, TICKS, GREEN),
              (60, COUNTER, DEFAULT)]
    texts = []
    for column, pattern, colour in fields:
        found = re.match(pattern, text[column - 1:])
        if not found:
            fail(f"no field at column {column}: {text!r}")
        colours = {c for _, c in row[column - 1:column - 1 + found.end()]}
        if colours != {colour}:
            fail(f"field at column {column} drawn in {colours}, not {colour}")
        texts.append(found.group(0))
    return "".join(texts)


def run_example(command, wine, in_screen=False):
    """Runs the example in an 80 x 25 pane, types a PIN at its prompt, and
    checks the rows it leaves: the list and its copy, the pop-up's place
    restored, the report, and no PIN shown. Under Wine the terminal does not
    show the rows that the line scrolls moved where Wine's console holds them
    (here two rows higher, the title gone, while a read of the console gives
    the rows in place), so under Wine only the copy's columns are checked."""
    tmux = Tmux(command, 80, 25, in_screen)
    try:
        tmux.wait_for_prompt("PIN:")
        tmux.type("4711", enter=True)
        tmux.wait_for(lambda s: "You typed" in s, "the report")
        time.sleep(0.3)
        rows = tmux.screen().split("\n")
    finally:
        tmux.close()
    print("screen:\n" + "\n".join(rows).rstrip())
    lists = ["line 1", "line 3", "line 4", "line 5"]
    for row, text in enumerate(lists, start=5):
        if rows[row - 1][29:29 + len(text)] != text:
            fail(f"row {row} has no {text!r} at column 30")
        if not wine and rows[row - 1][2:2 + len(text)] != text:
            fail(f"row {row} has no {text!r} at column 3")
    if not wine and not rows[0].startswith(" The console library"):
        fail("no title on row 1")
    for row in range(10, 15):
        if rows[row - 1][19:43].strip():
            fail(f"row {row} still shows the pop-up: {rows[row - 1]!r}")
    if not rows[15].startswith("You typed 4 keys."):
        fail(f"row 16 is {rows[15]!r}")
    if "4711" in "".join(rows):
        fail("the PIN is shown")


def check_texts_alone(command):
    """The program run with no console at all: its texts still reach
    standard output, back to back, and it exits with 0."""
    result = subprocess.run(command, env=ENV, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    print("standard output: " + repr(result.stdout))
    if result.returncode != 0:
        fail(f"exit status {result.returncode}")
    match = LINE.fullmatch(result.stdout)
    if not match:
        fail("standard output does not hold the four texts back to back")
    check_agreement(match)
