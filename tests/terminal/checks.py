#!/usr/bin/env python3
"""End-to-end checks of the terminal platform, in tmux: a real terminal
emulator that nobody here wrote.

usage: checks.py CHECK PROGRAM

  suite            PROGRAM is the shared suite on the terminal platform: it
                   runs in an 80 x 25 pane, where each case also compares the
                   screen with the model.
  line             PROGRAM is uptime, started with the cursor on row 4,
                   column 11: the four fields stand on row 4 at their columns
                   in their colours, agree with /proc/uptime, and what is
                   printed after it comes in the default colour.
  redirected       uptime with standard output to a file: the file holds the
                   four texts back to back, nothing else.
  no_terminal      uptime with no controlling terminal: the texts still reach
                   standard output and the exit status is 0.
  hidden_input     PROGRAM is the probe: keys typed with send-keys come back
                   unshown, and the terminal's settings (stty -g) are the
                   same after the reads as before.
  example          PROGRAM is the example, natively: with a PIN typed at
                   its prompt it leaves the rows that it promises.
  picture          PROGRAM is uptime: scripts/picture draws its line into an
                   SVG that holds the four texts of that run at their columns
                   in their colours.
  sequences        PROGRAM is the differential program on the terminal
                   platform: after each of a few seeded sequences in an
                   80 x 50 pane, tmux's screen shows the model's buffer:
                   every cell's colours, and its text where that is ASCII
                   or Latin-1.
  standard_output  PROGRAM is the probe: a cell written through standard
                   output shows on the screen but is not in the model.
"""
import os
import shlex
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as tree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from checks import (DEFAULT_PEN, LINE, Tmux, cells, check_agreement,  # noqa: E402
                    check_texts_alone, drawn_cells, fail, fields_of, run_example, seconds)


def wait_for_file(path, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.1)
    fail(f"timed out waiting for {path}")


def run_to_end(command, scratch, width=100, height=30, timeout=60):
    """Runs a shell command in a pane until it ends; its exit status, and
    the pane as capture-pane -e -N shows it then."""
    status = os.path.join(scratch, "status")
    tmux = Tmux(f"{command}; echo $? > {shlex.quote(status)}", width, height)
    try:
        wait_for_file(status, timeout)
        capture = tmux.run("capture-pane", "-p", "-e", "-N")
    finally:
        tmux.close()
    with open(status) as f:
        return int(f.read()), capture


def check_suite(program):
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "output")
        code, _ = run_to_end(f"{shlex.quote(program)} > {shlex.quote(output)} 2>&1", scratch,
                             80, 25, timeout=240)
        with open(output) as f:
            print(f.read())
    if code != 0:
        fail(f"the suite failed on the terminal: exit status {code}")


def check_line(program):
    tmux = Tmux(f"printf 'a\\nb\\nc\\nprefix....'; {shlex.quote(program)}; printf '|after'")
    try:
        tmux.wait_for(lambda s: "|after" in s, "the uptime line and the text after it")
        with open("/proc/uptime") as f:
            machine_uptime = float(f.read().split()[0])
        rows = tmux.screen(colours=True).splitlines()
    finally:
        tmux.close()
    row = cells(rows[3])
    print("row 4: " + "".join(c for c, _ in row).rstrip())
    match = LINE.fullmatch(fields_of(row))
    check_agreement(match)
    # The cursor behind the last field, and the foreground back to 7.
    after = row[76:82]
    if "".join(c for c, _ in after) != "|after" or {c for _, c in after} != {None}:
        fail(f"the text printed afterwards is {after}, not '|after' in the default colour")
    if abs(seconds(match) - machine_uptime) > 1:
        fail(f"the line says {seconds(match)} s; /proc/uptime says {machine_uptime} s")


def check_redirected(program):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.txt")
        code, _ = run_to_end(f"{shlex.quote(program)} > {shlex.quote(out)}", scratch)
        with open(out, "rb") as f:
            content = f.read().decode("ascii")
    print("file: " + repr(content))
    if code != 0:
        fail(f"exit status {code}")
    match = LINE.fullmatch(content)
    if not match:
        fail("the file does not hold the four texts back to back and nothing else")
    check_agreement(match)


def check_no_terminal(program):
    check_texts_alone(["setsid", "-w", program])


def check_hidden_input(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report, before, after = (os.path.join(scratch, name)
                                 for name in ("report", "before", "after"))
        tmux = Tmux(f"stty -g > {shlex.quote(before)}; {shlex.quote(probe)} hidden"
                    f" {shlex.quote(report)}; stty -g > {shlex.quote(after)}")
        try:
            # Enter at once; a, Backspace, b, Enter; Ctrl+C, x, Enter; eight
            # keys without Enter.
            # Then, for the wide read, a Latin-1 letter and one beyond the
            # BMP, which arrive as UTF-8.
            for prompt, keys in (("First:", ["Enter"]), ("Second:", ["a", "BSpace", "b", "Enter"]),
                                 ("Third:", ["C-c", "x", "Enter"]),
                                 ("Fourth:", ["1", "2", "3", "4", "5", "6", "7", "8"]),
                                 ("Fifth:", ["\u00e9", "\U0001F600", "Enter"])):
                tmux.wait_for_prompt(prompt)
                for key in keys:
                    tmux.keys(key)
            tmux.wait_for(lambda s: "done" in s, "the probe to finish")
            wait_for_file(after, 10)
            screen = tmux.screen()
        finally:
            tmux.close()
        with open(report) as f:
            lines = [line.strip() for line in f]
        results, wide = [bytes.fromhex(line) for line in lines[:4]], lines[4:]
        with open(before) as f, open(after) as g:
            settings_before, settings_after = f.read(), g.read()
    print("screen:\n" + screen.rstrip())
    print("results: " + repr(results))
    wanted = [b"", b"a\x08b", b"\x03x", b"12345678"]
    if results != wanted:
        fail(f"the reads gave {results}, not {wanted}")
    # é, then 😀 as its two surrogates.
    if wide != ["00E9D83DDE00"]:
        fail(f"the wide read gave {wide}, not 00E9 D83D DE00")
    if settings_before != settings_after:
        fail(f"stty -g was {settings_before.strip()}, then {settings_after.strip()}")
    for typed in ("12345678", "ab", "x", "^C"):
        if typed in screen.replace("done", ""):
            fail(f"typed keys {typed!r} are shown on the screen")


def check_standard_output(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = Tmux(f"clear; {shlex.quote(probe)} stdout {shlex.quote(report)}")
        try:
            tmux.wait_for(lambda s: "done" in s, "the probe to finish")
            rows = tmux.screen(colours=True).splitlines()
        finally:
            tmux.close()
        with open(report) as f:
            result, character, attribute = f.read().split()
    shown = cells(rows[1])[2]
    print(f"screen at column 3, row 2: {shown}; block read: {character} in {attribute}")
    if shown != ("X", "93"):
        fail(f"standard output's X is not on the screen in yellow: {shown}")
    if result != "1" or character != "20" or attribute != "07":
        fail("the model holds more than the library drew: "
             f"read {result}, {character} in {attribute}")


def check_picture(program):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    script = os.path.join(root, "scripts", "picture")
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "uptime.svg")
        subprocess.run([sys.executable, script, "--program", program, picture], check=True)
        with open("/proc/uptime") as f:
            machine_uptime = float(f.read().split()[0])
        texts = tree.parse(picture).getroot().iter("{http://www.w3.org/2000/svg}text")
        # The picture's cell width and margin, and its colours for bright
        # red, cyan, green and the default colour.
        cell, margin = 9, 10
        shown = [((int(t.get("x")) - margin) // cell + 1, t.get("fill"), t.text) for t in texts]
    print("picture: " + repr(shown))
    columns = [column for column, _, _ in shown]
    fills = [fill for _, fill, _ in shown]
    if columns != [1, 30, 50, 60]:
        fail(f"the texts stand at columns {columns}, not 1, 30, 50 and 60")
    if fills != ["#ff0000", "#00cdcd", "#00cd00", "#d0d0d0"]:
        fail(f"the texts are drawn in {fills}")
    match = LINE.fullmatch("".join(text for _, _, text in shown))
    if not match:
        fail("the texts are not the four fields")
    check_agreement(match)
    if abs(seconds(match) - machine_uptime) > 2:
        fail(f"the picture says {seconds(match)} s; /proc/uptime says {machine_uptime} s")


ANSI = [0, 4, 2, 6, 1, 5, 3, 7]  # Windows keeps blue in bit 0, ANSI red


def drawn(character, attribute):
    """A cell as the terminal platform promises to draw it; a text of None
    stands for any one character, since how it draws units beyond Latin-1
    and control characters is its own choice, but each takes one cell."""
    colours = attribute & 0xFF
    fg, bg = (39, 49) if colours == 7 else (
        (90 if colours & 8 else 30) + ANSI[colours & 7],
        (100 if colours & 0x80 else 40) + ANSI[(colours >> 4) & 7])
    # The soft hyphen is a format character: terminals draw it in no cell
    # or in one, so the platform draws it as any other such unit.
    printable = 0x20 <= character < 0x7F or 0xA0 <= character < 0x100 and character != 0xAD
    text = chr(character) if printable else None
    return (text, fg, bg, bool(attribute & 0x8000), bool(attribute & 0x4000))


def shown(capture):
    """capture-pane -e -N output as rows of drawn cells."""
    rows, pen = [], DEFAULT_PEN
    for line in capture.split("\n"):
        row, pen = drawn_cells(line, pen)
        rows.append(row)
    return rows


def check_sequences(program, seeds=5, steps=200):
    for seed in range(1, seeds + 1):
        with tempfile.TemporaryDirectory() as scratch:
            record = os.path.join(scratch, "record")
            code, capture = run_to_end(f"{shlex.quote(program)} {seed} 1 {steps}"
                                       f" {shlex.quote(record)}", scratch, 80, 50, timeout=120)
            if code != 0:
                fail(f"seed {seed}: the program failed")
            model = {}
            with open(record) as f:
                for line in f:
                    if line.startswith("row "):
                        _, y, cells_hex = line.split()
                        data = bytes.fromhex(cells_hex)
                        model[int(y)] = [(int.from_bytes(data[i:i + 2], "little"),
                                          int.from_bytes(data[i + 2:i + 4], "little"))
                                         for i in range(0, len(data), 4)]
        screen = shown(capture)
        for y in range(50):
            for x, (character, attribute) in enumerate(model[y]):
                want = drawn(character, attribute)
                got = screen[y][x] if x < len(screen[y]) else (" ", 39, 49, False, False)
                if got[1:] != want[1:] or want[0] is not None and got[0] != want[0]:
                    fail(f"seed {seed}: column {x + 1}, row {y + 1} shows {got}; "
                         f"the model holds {want}")
        print(f"seed {seed}: the screen shows the model's buffer")


CHECKS = {"suite": check_suite, "line": check_line, "redirected": check_redirected,
          "no_terminal": check_no_terminal, "hidden_input": check_hidden_input,
          "standard_output": check_standard_output, "picture": check_picture,
          "sequences": check_sequences,
          "example": lambda program: run_example(shlex.quote(program), wine=False)}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    CHECKS[sys.argv[1]](sys.argv[2])
    print("ok")
