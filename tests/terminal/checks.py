#!/usr/bin/env python3
"""End-to-end checks of the terminal platform on real terminal emulators
that nobody here wrote: tmux, GNU screen, libvterm and xterm.

usage: checks.py CHECK PROGRAM [--in tmux|screen|xterm|vterm VTERM_HOST]

Each check runs on a screen that other programs' text fills first: a tmux
pane. With --in screen the program draws on GNU screen, run in that pane:
tmux then shows what screen shows. With --in vterm it draws on libvterm,
through tests/support/vterm_host.c built as VTERM_HOST, and with --in xterm
on xterm under Xvfb, read back through its screen dump; there only the
checks that type no keys run (line, over_text, after_output but its
prompt, scrolls, sequences).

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
  scrolls          PROGRAM is the probe: scrolls by the library's output move
                   standard output's text, and 30 lines leave 24 rows
                   showing the line.
  resize           PROGRAM is the probe: after the pane grows from 80 x 25
                   to 100 x 30, the next calls see the new size.
  unsized          PROGRAM is the probe, on a pseudo-terminal of the
                   check's own that reports 0 x 0: the size comes from
                   LINES and COLUMNS, then the terminfo entry, then 80 x 24;
                   it draws in colour and reads keys; a later size from the
                   kernel replaces it.
  recheck          PROGRAM is the probe, on a pseudo-terminal of the
                   check's own: a resize and a change of the foreground are
                   seen by the first call after the interval.
  text_in_stream   PROGRAM is the example: its last line reaches the
                   terminal as its text.
  resize_ask       PROGRAM is the probe: after a change of size with nothing
                   written since, the cursor is asked again, and is where
                   the terminal moved it.
  shapes           PROGRAM is the probe, through the proxy: the cursor's
                   shapes are sent as DECSCUSR 1 and 0 and DECTCEM.
  tour_picture     PROGRAM is the example: scripts/picture --tour draws it
                   over a full pane, title, report and the pop-up's rows
                   put back, with nothing of the other programs' text.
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
  over_text        PROGRAM is the probe: on a pane full of other programs'
                   text, a write with spaces, a deleted and an inserted
                   line and two clears to the line's end change exactly the
                   cells they promise, and move the text that they move;
                   a clear of the screen leaves nothing of that text.
  after_output     PROGRAM is the probe: writes after other output land
                   where the terminal's cursor is: a first call that is a
                   write, a write after printf (also over links that delay
                   or cut the answers), a write after output that stopped
                   in the last column (of the last row, and of row 10), a
                   clear to the row's end after printf moved the cursor,
                   and a prompt after printf.
  term             PROGRAM is uptime on a terminal of 80 x 25: with TERM
                   dumb, empty or unset no escape byte reaches the terminal,
                   and the texts still do; with TERM xterm escape bytes do.
  background       PROGRAM is uptime: run as a background job of an
                   interactive shell, it finishes by itself.
  signals          PROGRAM is the probe: INT, TERM, HUP and QUIT sent during a
                   hidden read leave the terminal's settings as they were;
                   after TSTP and fg the read still hides and still returns
                   what was typed.
  keys             PROGRAM is the probe: cursor and function keys give
                   nothing to a hidden read, Escape alone gives 27, and a
                   Latin-1 letter is one key, its Latin-1 byte, and a key
                   beyond Latin-1 reads narrow as '?'; in tmux, an
                   arrow's sequence split across two writes 20 ms apart is
                   still one key.
  slow_link        PROGRAM is uptime, through a pseudo-terminal that delays
                   each direction by 50 ms, then by 200 ms: the line lands on
                   the cursor's row, nothing is echoed, and the terminal is
                   asked once.
  widths           PROGRAM is width_check: every unit that the platform
                   draws as itself moves the cursor one cell, by the
                   terminal's own cursor report.
  silent           PROGRAM is uptime, through a pseudo-terminal that never
                   answers, and through one whose answers come after 2.5 s:
                   it asks once, ends within 5 s in all, and draws its line
                   on the cursor's row, the last, row 1 keeping its text;
                   through one that answers the cursor's request alone, the
                   line is on the cursor's row too, and the other answer is
                   awaited no longer than 3 s; and with the cursor on row
                   4 of an emptied screen, a silent terminal's line is on
                   row 4.
  late_answer      PROGRAM is uptime, through a pseudo-terminal whose
                   answers come after 2.5 s: the shell reads nothing of them
                   afterwards, and nothing of them shows.
  typed_ahead      PROGRAM is uptime, run by an interactive shell behind a
                   link of 0.2 s each way: a command typed 0.3 s after it
                   starts runs once it ends.
  caller_saved     PROGRAM is uptime, run on row 5 by a script that saved
                   the cursor on row 20 and restores it after: the text
                   printed after the restore lands on row 20, and the line
                   stays whole on row 5.
  silent_clear     PROGRAM is the probe, through a pseudo-terminal that never
                   answers, started on row 2 of an empty screen: after a
                   clear of the screen a write lands on the row that it
                   names, not relative to the cursor's.
  between          PROGRAM is the probe: standard output between two calls
                   moves the cursor, and the next call that relies on it
                   knows: a write lands after that output, a move to where
                   the cursor stood before is made again, a block leaves
                   the cursor where that output left it; directly and
                   over a link that delays each direction by 100 ms.
  own_rendition    PROGRAM is the probe: the rendition and the character
                   set that the program's standard output set are in
                   force after the library's next move.
  others_between   PROGRAM is the probe: a move lands on the cell that it
                   names after the program reset the terminal, and after
                   a command run by system() used the alternate screen.
  coloured_moves   PROGRAM is the probe, through the proxy: a move after
                   the program's output, in a colour already sent, takes
                   no more bytes than the absolute move, colour included.
  asked_again      PROGRAM is the probe, through the proxy: output between
                   two queries of the cursor has the terminal asked again,
                   and one that stays silent is asked once, and waited for
                   once; one that answers the cursor's request alone is
                   asked again, and waited for once.
  setsid           PROGRAM is the probe: a child that leaves the terminal
                   by setsid() draws nothing and gets neutral values, and
                   the parent draws on.
  colour_fill      PROGRAM is the probe: a clear of the screen on blue and
                   a row cleared on red show in their colours in every
                   cell, under the terminal's own TERM and, in tmux, under
                   xterm-256color too; by erases in a few bytes where
                   terminfo says bce, by spaces where it does not.
  threads          PROGRAM is tests/terminal/threads.c built with
                   ThreadSanitizer: three threads draw at once while the
                   terminal changes size four times; no race is reported,
                   the program ends by itself, and the screen then shows
                   every cell as the library holds it. Then a status line
                   goes on drawing while another thread waits in a hidden
                   read, which gets its keys.
  utf8             PROGRAM is the probe: the UTF-8 bytes of "café €" show as
                   that under LANG=C.UTF-8, and as Latin-1 under LANG=C.
  locales          PROGRAM is the probe: in each locale of a matrix that
                   localedef makes (EUC-JP, GB18030, BIG5, EUC-KR, KOI8-R,
                   CP1251, ISO-8859-15), on GNU screen whose window has
                   the locale's encoding, a text written, its narrow
                   cells read back and written again, and keys typed,
                   read narrow and wide, give the locale's characters.
  light            PROGRAM is uptime: no SGR that it sends sets a black
                   background; its fields are drawn on the terminal's own.
  given_back       PROGRAM is the probe: the shell's next text is in the
                   default colours, the cursor shows, and the last cursor
                   shape sent is the terminal's own, after a program that
                   set white on red and the solid cursor and ended (its
                   unflushed standard output still in its colours), after
                   INT, TERM, HUP and QUIT sent to a drawing program at
                   several moments, and after INT and TERM during a hidden
                   read in white on red, which leave stty -g as it was.
  guest_exits      PROGRAM is tests/terminal/guest.c: main returning while a
                   thread draws, an exit handler registered at load that
                   draws, and the program's own raw mode around its first
                   call, over links that answer at once, slowly and never,
                   leave the shell's text in the default colours, the
                   cursor shown in the terminal's shape, stty -g as it
                   was, and no answer of the terminal echoed.
  query_wait       PROGRAM is the probe, through a pseudo-terminal that never
                   answers: INT and TERM during the wait for the answer
                   leave stty -g as it was.
  stop             PROGRAM is the probe, a job of an interactive shell: a
                   pop-up's hidden read stopped, the shell's text written in
                   it and beside it, then fg: while stopped the terminal has
                   its default colours and a visible cursor; after fg the
                   pop-up and its hidden cursor show again, the text beside
                   it stays, and the pop-up is put back around it; and a
                   status line stopped by Ctrl+Z and continued draws its
                   next change at its place; and after a hidden read has
                   ended, Ctrl+Z and fg leave the terminal's own settings.
  stop_thread_read PROGRAM is tests/terminal/hosts.c, a job of an
                   interactive shell: stopped while a thread waits in a
                   hidden read, with the PIN's first keys read or before
                   any, then fg and the rest, ten times; each read gives
                   the PIN and stty -g comes back.
"""
import html
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as tree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from programs import (LINE, check_agreement, check_texts_alone,  # noqa: E402
                      fields_of, run_example, seconds)
from tmux import Tmux, coloured, fail, fill_command, filler_row, look_of, shown  # noqa: E402
from widths import pair, two_cells  # noqa: E402
import locales  # noqa: E402


HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77  # the status of a check that cannot run here
PROXY = os.path.join(HERE, "..", "support", "pty_proxy.py")
# The terminal emulator that the program draws on: tmux itself; GNU screen
# run in the pane (--in screen), whose screen tmux then shows; or libvterm
# (--in vterm PATH, the path of vterm_host), for the checks that type no
# keys.
INSIDE = "tmux"
VTERM_HOST = None


# GNU screen's configuration lines for the next panes, beyond the suite's.
SCREEN_COMMANDS = []


def pane(command, width=100, height=30):
    """A pane running the command, in GNU screen when the checks run there."""
    return Tmux(command, width, height, in_screen=INSIDE == "screen",
                screen_commands=SCREEN_COMMANDS)


# An interactive shell with job control, none of the user's settings.
INTERACTIVE_SHELL = "env PS1='ready$ ' bash --norc --noprofile -i"


def shell_pane(width, height, rows):
    """A pane whose interactive shell shows its prompt after rows of other
    programs' text; its jobs get the terminal, and so really stop."""
    tmux = pane(f"{fill_command(width, rows)}; {INTERACTIVE_SHELL}", width, height)
    try:
        tmux.wait_for(lambda s: "ready$" in s, "the shell's prompt")
    except BaseException:
        tmux.close()
        raise
    return tmux


def settings_of(pid):
    """The settings of the terminal that the process reads, as stty -g
    gives them: in GNU screen, screen's window, not the pane."""
    tty = os.readlink(f"/proc/{pid}/fd/0")
    return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True,
                          check=True).stdout.strip()


def wait_for_settings(tmux, pid, wanted):
    """Until the process's terminal has these settings (stty -g) again:
    keys typed before would be taken under other ones."""
    tmux.wait_for(lambda _: settings_of(pid) == wanted, f"the terminal's settings {wanted}")


def wait_for_stop(tmux):
    """Until the shell has said that its job stopped and prompts again."""
    tmux.wait_for(lambda s: "ready$" in s.partition("Stopped")[2], "the shell's prompt")


def filled_screen(width, height, rows):
    """The screen after fill_command: the last height - 1 rows printed,
    then the empty row of the cursor."""
    shown = [filler_row(n, width) for n in range(1, rows + 1)][-(height - 1):]
    return shown + [""] * (height - len(shown))


def file_text(path):
    with open(path) as f:
        return f.read()


def wait_for_file(path, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.1)
    fail(f"timed out waiting for {path}")


def vterm_cells(path):
    """vterm_host's screen as rows of drawn cells."""
    rows = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            row = []
            for i in range(0, len(fields), 5):
                unit, fg, bg, underline, reverse = fields[i:i + 5]
                code = int(unit[2:], 16)
                # libvterm gives a wide character's second cell as 0xFFFFFFFF,
                # in colours of its own: it is drawn in the character's.
                if code == 0xFFFFFFFF and row:
                    row.append(("", *row[-1][1:]))
                    continue
                row.append((chr(code) if code else " ", int(fg), int(bg), underline == "1",
                            reverse == "1"))
            rows.append(row)
    return rows


# xterm's own default colours, set apart from every colour of its palette,
# and that palette (xterm's defaults) in the percentages of its screen dump.
XTERM_FG, XTERM_BG = "rgb:11/22/33", "rgb:44/55/66"
XTERM_OPTIONS = []  # more options of xterm's, for a check that sets them
XTERM_PALETTE = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
                 (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
                 (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def xterm_colour(style, background):
    """A colour of xterm's dump as an SGR code: the palette's 30 to 37 and
    90 to 97 (40 to 47, 100 to 107), and 39 and 49 for its default
    foreground and background wherever they stand: xterm draws reverse
    video as the two colours swapped."""
    found = re.search(("background" if background else r"(?<!-)color") +
                      r": rgb\(([\d.]+)%, ([\d.]+)%, ([\d.]+)%\)", style)
    rgb = tuple(round(float(v) * 255 / 100) for v in found.groups())
    defaults = {(0x11, 0x22, 0x33): 39, (0x44, 0x55, 0x66): 49}
    if rgb in defaults:
        return defaults[rgb]
    index = XTERM_PALETTE.index(rgb)
    return (30 if index < 8 else 82) + index + (10 if background else 0)


def xterm_cells(path):
    """xterm's screen dump as rows of drawn cells, reverse video already
    applied to the colours."""
    with open(path, encoding="utf-8") as f:
        page = f.read()
    body = page[page.index("<pre>") + 5:page.index("</pre>")]
    rows = []
    for line in body.split("\n"):
        row = []
        for classes, style, text in re.findall(
                r"<span class='([^']*)' style='([^']*)'>(.*?)</span>", line):
            look = (xterm_colour(style, False), xterm_colour(style, True), " ul " in classes)
            # The dump writes a blank as a no-break space, and a no-break
            # space as itself: both are blanks here.
            for c in html.unescape(text):
                row.append((" " if c == "\u00a0" else c, *look, False))
                if two_cells(c):  # one character of the dump for two cells
                    row.append(("", *look, False))
        rows.append(row)
    return rows


def complete(dump):
    """True once xterm has written the whole of its screen dump."""
    with open(dump, "rb") as f:
        return f.read().rstrip().endswith(b"</html>")


def in_xterm(command, scratch, width, height, rows, timeout):
    """Runs the command in xterm under Xvfb, after the other programs' text;
    its exit status, and xterm's screen dump (CSI 10 i) at its end."""
    status = os.path.join(scratch, "status")
    inner = (f"{fill_command(width, rows)}; {command}; echo $? > {shlex.quote(status)};"
             " printf '\\033[10i'; sleep 5")
    xterm = subprocess.Popen(
        ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "xterm", "-geometry",
         f"{width}x{height}", "-fg", XTERM_FG, "-bg", XTERM_BG, *XTERM_OPTIONS, "-e", "sh", "-c",
         inner],
        cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
        # xvfb-run's folder in the check's own, which goes with it: ended by
        # a signal, xvfb-run leaves its folder behind.
        env=dict(os.environ, TMPDIR=scratch))
    try:
        deadline = time.time() + timeout
        while time.time() < deadline:
            dumps = [name for name in os.listdir(scratch) if name.endswith("html")]
            if dumps and complete(os.path.join(scratch, dumps[0])):
                break
            time.sleep(0.2)
        else:
            fail("timed out waiting for xterm's screen dump")
    finally:
        os.killpg(xterm.pid, signal.SIGTERM)
        xterm.wait()
    return int(file_text(status)), xterm_cells(os.path.join(scratch, dumps[0]))


def run_to_end(command, scratch, width=100, height=30, rows=None, timeout=60):
    """Runs a shell command on a terminal that other programs' text fills
    first, rows of it (height + 5 unless given), until it ends; its exit
    status, and the screen then as rows of drawn cells."""
    rows = height + 5 if rows is None else rows
    if INSIDE == "xterm":
        return in_xterm(command, scratch, width, height, rows, timeout)
    if INSIDE == "vterm":
        screen = os.path.join(scratch, "screen")
        done = subprocess.run([VTERM_HOST, str(width), str(height), str(rows), screen, "sh", "-c",
                               command], stdin=subprocess.DEVNULL, timeout=timeout)
        return done.returncode, vterm_cells(screen)
    status = os.path.join(scratch, "status")
    tmux = pane(f"{fill_command(width, rows)}; {command}; echo $? >"
                f" {shlex.quote(status)}", width, height)
    try:
        wait_for_file(status, timeout)
        capture = tmux.settled("-e", "-N")
    finally:
        tmux.close()
    with open(status) as f:
        return int(f.read()), shown(capture)


def text_of(row):
    return "".join(cell[0] for cell in row).rstrip()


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
    """The line on the cursor's row of a screen that other programs filled,
    every other row as they left it."""
    with tempfile.TemporaryDirectory() as scratch:
        code, screen = run_to_end(f"printf 'prefix....'; {shlex.quote(program)};"
                                  " printf '|after'", scratch, 100, 30, rows=40)
    with open("/proc/uptime") as f:
        machine_uptime = float(f.read().split()[0])
    if code != 0:
        fail(f"exit status {code}")
    if [text_of(r) for r in screen[:29]] != filled_screen(100, 30, 40)[:29]:
        fail("the rows above the cursor's row no longer show the text that was there")
    row = [(c, None if fg == 39 else str(fg)) for c, fg, *_ in screen[29]]
    print("row 30: " + text_of(screen[29]))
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
        # Keys in UTF-8, read under a UTF-8 locale.
        tmux = pane(f"{fill_command(100, 35)}; stty -g > {shlex.quote(before)};"
                    f" env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 {shlex.quote(probe)} hidden"
                    f" {shlex.quote(report)}; stty -g > {shlex.quote(after)}")
        try:
            # Enter at once; a, Backspace, b, Enter; Ctrl+C, x, Enter; eight
            # keys without Enter.
            # Then, for the wide read, a Latin-1 letter, Backspace and a
            # letter beyond the BMP, which arrive as UTF-8.
            for prompt, keys in (("First:", ["Enter"]), ("Second:", ["a", "BSpace", "b", "Enter"]),
                                 ("Third:", ["C-c", "x", "Enter"]),
                                 ("Fourth:", ["1", "2", "3", "4", "5", "6", "7", "8"]),
                                 ("Fifth:", ["\u00e9", "BSpace", "\U0001F600", "Enter"])):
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
    # é, Backspace as 8, then 😀 as its two surrogates.
    if wide != ["00E90008D83DDE00"]:
        fail(f"the wide read gave {wide}, not 00E9 0008 D83D DE00")
    if settings_before != settings_after:
        fail(f"stty -g was {settings_before.strip()}, then {settings_after.strip()}")
    # What the probe drew: from its first prompt on, below the other
    # programs' text.
    drawn_part = screen[screen.index("First:"):].replace("done", "")
    for typed in ("12345678", "ab", "x", "^C"):
        if typed in drawn_part:
            fail(f"typed keys {typed!r} are shown on the screen")


def check_standard_output(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = pane(f"{fill_command(100, 35)}; {shlex.quote(probe)} stdout"
                    f" {shlex.quote(report)}")
        try:
            tmux.wait_for(lambda s: "done" in s, "the probe to finish")
            rows = coloured(tmux.screen(colours=True))
        finally:
            tmux.close()
        with open(report) as f:
            result, character, attribute = f.read().split()
    shown = rows[1][2]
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


def reversed_out(cell):
    """A drawn cell with its reverse video applied to its colours, as xterm's
    screen dump shows it: a colour moved to the other place keeps its
    number (31 as a background is 41), a default one its code (39 stays)."""
    text, fg, bg, underline, reverse = cell
    if not reverse:
        return cell
    return (text, bg if bg == 49 else bg - 10, fg if fg == 39 else fg + 10, underline, False)


def drawn(character, attribute):
    """A cell as the terminal platform promises to draw it; a text of None
    stands for any one character, since how it draws units beyond Latin-1
    and control characters is its own choice, but each takes one cell."""
    fg, bg = attribute & 0x0F, (attribute >> 4) & 0x0F
    fg = 39 if fg == 7 else (90 if fg & 8 else 30) + ANSI[fg & 7]
    bg = 49 if bg == 0 else (100 if bg & 8 else 40) + ANSI[bg & 7]
    # The soft hyphen is a format character: terminals draw it in no cell
    # or in one, so the platform draws it as any other such unit.
    printable = 0x20 <= character < 0x7F or 0xA0 <= character < 0x100 and character != 0xAD
    text = chr(character) if printable else None
    return (text, fg, bg, bool(attribute & 0x8000), bool(attribute & 0x4000))


def check_sequences(program, seeds=5, steps=200):
    # The known console alone first: the sequences' own clears and scrolls
    # would hide what its set-up left undrawn over the other programs' text.
    for seed, steps in [(1, 0)] + [(seed, steps) for seed in range(1, seeds + 1)]:
        with tempfile.TemporaryDirectory() as scratch:
            record = os.path.join(scratch, "record")
            code, screen = run_to_end(f"{shlex.quote(program)} {seed} 1 {steps}"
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
        for y in range(50):
            for x, (character, attribute) in enumerate(model[y]):
                want = drawn(character, attribute)
                # A wide character over two cells: itself, then its second cell.
                if x + 1 < len(model[y]) and pair(model[y][x], model[y][x + 1]):
                    want = (chr(character), *want[1:])
                elif x > 0 and pair(model[y][x - 1], model[y][x]):
                    want = ("", *want[1:])
                if INSIDE == "xterm":
                    want = reversed_out(want)
                    if want[0] == "\u00a0":
                        want = (" ", *want[1:])
                got = screen[y][x] if x < len(screen[y]) else (" ", 39, 49, False, False)
                if got[1:] != want[1:] or want[0] is not None and got[0] != want[0]:
                    fail(f"seed {seed}: column {x + 1}, row {y + 1} shows {got}; "
                         f"the model holds {want}")
        print(f"seed {seed}, {steps} steps: the screen shows the model's buffer")


def probe_in_pane(probe, mode, before="", keys=(), width=80, height=25, rows=30, delay=None,
                  prompt=None, link_options=None):
    """Runs the probe's mode on a screen that other programs filled, after
    the shell command before, through the proxy with that delay each way if
    one is given, or those options; types the keys, each a list for
    send-keys, once the prompt shows if one is given. The report's lines,
    and the screen as rows of text and as rows of drawn cells."""
    if delay is not None:
        link_options = f"--delay {delay}"
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        link = ("" if link_options is None else
                f"{sys.executable} {shlex.quote(PROXY)} {link_options} -- ")
        command = f"{before}{link}{shlex.quote(probe)} {mode} {shlex.quote(report)}"
        if not keys:
            _, screen = run_to_end(command, scratch, width, height, rows)
        else:
            tmux = pane(f"{fill_command(width, rows)}; {command}", width, height)
            try:
                if prompt is not None:
                    tmux.wait_for_prompt(prompt)
                for group in keys:
                    if group == ["wait"]:
                        time.sleep(0.3)
                        continue
                    tmux.keys(*group)

                tmux.wait_for(lambda _: os.path.exists(report) and "end" in file_text(report),
                              f"the probe's {mode} to end")
                screen = shown(tmux.settled("-e", "-N"))
            finally:
                tmux.close()
        with open(report) as f:
            return [line.strip() for line in f], [text_of(r) for r in screen[:height]], screen


def expect_rows(what, screen, wanted):
    for y, (got, want) in enumerate(zip(screen, wanted), start=1):
        if got != want.rstrip():
            fail(f"{what}: row {y} shows {got!r}, not {want!r}")


def check_over_text(probe):
    width, height = 80, 25
    _, screen, drawn_rows = probe_in_pane(probe, "over")
    want = filled_screen(width, height, 30)
    want[2] = "A     B" + want[2][7:]
    del want[4]              # row 5 deleted: the rows below move up
    want.append("")
    want.insert(1, "")       # a row inserted at row 2: the rows below move down
    want.pop()
    want[7] = want[7][:9]    # row 8 cleared from column 10
    want[9] = want[9][:19]   # row 10 cleared from column 20
    want[14:19] = want[13:18]  # rows 14 to 18 down one row, row 14 blank
    want[13] = ""
    print("screen:\n" + "\n".join(screen))
    expect_rows("over other programs' text", screen, want)
    row10 = drawn_rows[9]
    blue = row10[19:80]
    if len(blue) != 61 or any(cell[0] != " " or cell[2] != 44 for cell in blue):
        fail(f"row 10 from column 20 is not blank on blue: {blue[:3]}...")
    _, screen, _ = probe_in_pane(probe, "clear")
    expect_rows("after a clear", screen, ["done"] + [""] * (height - 1))


def check_after_output(probe):
    width, height = 80, 25
    last = height - 1
    # The write in the last column of the last row wraps, and so scrolls the
    # screen up one row, as the console does.
    # The last two again over a link that delays each direction by 100 ms,
    # where the answer to the cursor request comes late; and a write after
    # printf over a link that cuts each answer in two, 50 ms apart.
    for mode, before, wanted, scrolled, delay in (
            ("first", "printf prefix; ", "prefixhello", 0, None), ("after", "", "abcX", 0, None),
            ("edge", "printf ab; ", "ab" + "-" * (width - 3) + "X", 1, None),
            ("clear_after", "", "ab", 0, None), ("after", "", "abcX", 0, 0.1),
            ("clear_after", "", "ab", 0, 0.1), ("after", "", "abcX", 0, "--split-answers")):
        # A delay, or the proxy's options: the answers cut in two.
        options = delay if isinstance(delay, str) else None
        _, screen, _ = probe_in_pane(probe, mode, before, delay=None if options else delay,
                                     link_options=options)
        row = last - scrolled
        name = (mode if delay is None else f"{mode}, {options}" if options
                else f"{mode}, {delay} s each way")
        print(f"{name}: {screen[row]!r}")
        if screen[row] != wanted:
            fail(f"{name}: the cursor's row shows {screen[row]!r}, not {wanted!r}")
        expect_rows(f"{name}, the rows above", screen[:row],
                    filled_screen(width, height, 30)[scrolled:last])
    # The same on row 10, where no scroll hides where the write lands: the
    # terminal reports its cursor in the last column, its wrap held, and the
    # write lands there, as the model has it, not where the terminal's own
    # wrap would put it, on the next row.
    _, screen, _ = probe_in_pane(probe, "edge", "printf '\\033[10;1H'; ")
    filled = filled_screen(width, height, 30)
    print(f"edge on row 10: {screen[9][-3:]!r}; row 11: {screen[10][:3]!r}")
    if screen[9] != "-" * (width - 1) + "X" or screen[10] != filled[10]:
        fail(f"edge on row 10: rows 10 and 11 show {screen[9]!r} and {screen[10]!r}")
    if INSIDE in ("vterm", "xterm"):
        return  # no keys are typed there
    lines, screen, _ = probe_in_pane(probe, "prompt", keys=[["wait"], ["1"], ["2"], ["Enter"]])
    print(f"prompt: {screen[last - 1]!r}; read {lines[0]!r}")
    if screen[last - 1] != "say: PIN:" or lines[0] != "3132":
        fail(f"the prompt after printf shows {screen[last - 1]!r} and read {lines[0]!r}")


def check_term(program):
    # script's terminal has no size unless it is given one, and a terminal
    # without one is no console whatever TERM says; xterm shows that this
    # one is.
    for setting, console in (("TERM=dumb", False), ("-u TERM", False), ("TERM=", False),
                             ("TERM=xterm", True)):
        with tempfile.TemporaryDirectory() as scratch:
            typescript = os.path.join(scratch, "typescript")
            subprocess.run(["script", "-qfec",
                            f"stty cols 80 rows 25; env {setting} {shlex.quote(program)}",
                            typescript], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           check=True, timeout=30)
            with open(typescript, "rb") as f:
                seen = f.read()
        print(f"{setting}: {seen!r}")
        if (b"\x1b" in seen) != console:
            fail(f"with {setting} escape bytes {'did not reach' if console else 'reached'}"
                 " the terminal")
        if not console and not LINE.search(seen.decode("ascii", "replace")):
            fail(f"with {setting} the texts did not reach the terminal")


def check_background(program):
    tmux = shell_pane(100, 30, 40)
    try:
        # The marker is worked out by the shell, so that the typed command
        # line does not show it.
        tmux.type(f"{shlex.quote(program)} & sleep 2; jobs; echo JOBS-$((1 + 1))", enter=True)
        tmux.wait_for(lambda s: "JOBS-2" in s, "the list of jobs", 30)
        screen = tmux.screen()
    finally:
        tmux.close()
    print("screen:\n" + screen.rstrip())
    if "Stopped" in screen or "Done" not in screen:
        fail("the background job did not finish by itself")
    if not LINE.search(screen.replace("\n", "")):
        fail("the background job's texts are not on the screen")


def check_namespace(probe):
    """In a PID namespace of its own (unshare -pf), where neither the
    terminal's foreground group nor its own can be seen, the probe as a
    background job finds no console: it writes nothing, is not stopped and
    finishes by itself. In the foreground of the same namespace it draws,
    and its end gives the terminal back."""
    if os.geteuid() != 0 or subprocess.run(["unshare", "-pf", "--mount-proc", "true"],
                                           capture_output=True).returncode != 0:
        print("no PID namespace can be made here (unshare -pf needs root); skipped")
        sys.exit(SKIPPED)
    tmux = shell_pane(100, 30, 5)
    with tempfile.TemporaryDirectory() as scratch:
        try:
            inside = f"unshare -pf --mount-proc {shlex.quote(probe)}"
            # The markers are worked out by the shell, so that the typed
            # command lines do not show them.
            tmux.type(f"stty -g > {scratch}/before; {inside} first {scratch}/background &"
                      f" sleep 2; jobs; stty -g > {scratch}/after; echo JOBS-$((1 + 1))",
                      enter=True)
            tmux.wait_for(lambda s: "JOBS-2" in s, "the list of jobs", 30)
            background = tmux.screen()
            tmux.type(f"clear; {inside} exit {scratch}/foreground; echo; echo FORE-$((1 + 1))",
                      enter=True)
            tmux.wait_for(lambda s: "FORE-2" in s, "the foreground job's end", 30)
            rows = shown(tmux.run("capture-pane", "-p", "-e", "-N"))
            cursor = cursor_shown(tmux)
        finally:
            tmux.close()
        settings = file_text(f"{scratch}/before"), file_text(f"{scratch}/after")
    print("background:\n" + background.rstrip())
    if "Stopped" in background or "Done" not in background:
        fail("the background job in its own PID namespace did not finish by itself")
    if "hello" in background:
        fail("the background job in its own PID namespace drew on the terminal")
    if settings[0] != settings[1]:
        fail(f"the background job changed the settings from {settings[0]} to {settings[1]}")
    text = "".join(cell[0] for row in rows for cell in row)
    if "TAIL" not in text:
        fail("the probe in the foreground of its own PID namespace did not get to its end")
    if not any(cell[1] == 91 for row in rows for cell in row):
        fail("the probe in the foreground of its own PID namespace drew nothing in colour")
    if not in_default_colours(rows, "FORE-2"):
        fail("the foreground job's end left the terminal in its colours")
    if not cursor:
        fail("the foreground job's end left the cursor hidden")


def check_signals(probe):
    for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"):
        with tempfile.TemporaryDirectory() as scratch:
            report, before, after = (os.path.join(scratch, n) for n in ("r", "b", "a"))
            tmux = pane(f"{fill_command(80, 30)}; stty -g > {before};"
                        f" {shlex.quote(probe)} pid {report};"
                        f" stty -g > {after}", 80, 25)
            try:
                tmux.wait_for_prompt("Hidden:")
                with open(report) as f:
                    pid = int(f.readline())
                os.kill(pid, getattr(signal, name))
                wait_for_file(after, 10)
            finally:
                tmux.close()
            with open(before) as f, open(after) as g:
                was, now = f.read(), g.read()
        print(f"{name}: stty -g {'the same' if was == now else 'changed'}")
        if was != now:
            fail(f"{name} during a hidden read left the terminal at {now.strip()}, "
                 f"not {was.strip()}")
    with tempfile.TemporaryDirectory() as scratch:
        report, after = os.path.join(scratch, "r"), os.path.join(scratch, "a")
        tmux = pane(INTERACTIVE_SHELL, 80, 25)
        try:
            tmux.wait_for(lambda s: "ready$" in s, "the shell's prompt")
            tmux.type(f"{shlex.quote(probe)} pid {report}; stty -g > {after}", enter=True)
            tmux.wait_for_prompt("Hidden:")
            with open(report) as f:
                pid = int(f.readline())
            hidden = settings_of(pid)
            os.kill(pid, signal.SIGTSTP)
            tmux.wait_for(lambda s: "Stopped" in s, "the job to stop")
            tmux.type("fg", enter=True)
            wait_for_settings(tmux, pid, hidden)
            # Keys that no path on the screen holds: a temporary folder's
            # name may hold "ab".
            tmux.type("#%", enter=True)
            tmux.wait_for(lambda s: os.path.exists(after), "the read to end")
            screen = tmux.screen()
        finally:
            tmux.close()
        with open(report) as f:
            lines = [line.strip() for line in f]
    print("after TSTP and fg: " + repr(lines) + "\n" + screen.rstrip())
    if lines[1:] != ["2325", "end"]:
        fail(f"after TSTP and fg the read gave {lines[1:]}, not 2325")
    if "#%" in screen.split("Hidden:")[-1]:
        fail("after TSTP and fg the typed keys are shown")


def check_keys(probe):
    # After Escape the waits let GNU screen's own wait for a key's sequence
    # (300 ms) run out too.
    # A key beyond Latin-1 reads narrow as '?'.
    keys = [["wait"], ["1"], ["Left"], ["Up"], ["2"], ["F1"], ["Home"], ["DC"], ["Escape"],
            ["wait"], ["wait"], ["\u00e9"], ["\u20ac"], ["Enter"], ["wait"], ["\u00e9"],
            ["Right"], ["F5"], ["Enter"]]
    # Directly, and over a link that delays each direction by 100 ms.
    for delay in (None, 0.1):
        # Keys typed before the prompt is written are thrown away, and over
        # the link the prompt comes after a slow answer.
        lines, _, _ = probe_in_pane(probe, "keys", keys=keys, delay=delay, prompt="Narrow:")
        link = "directly" if delay is None else f"{delay} s each way"
        print(f"{link}: narrow: {lines[0]}; wide: {lines[1]}")
        if lines[0] != "31321BE93F":
            fail(f"{link}: the narrow read gave {lines[0]}, not 31 32 1B E9 3F")
        if lines[1] != "00E9":
            fail(f"{link}: the wide read gave {lines[1]}, not 00E9")
    if INSIDE == "tmux":
        check_split_sequence(probe)


def check_split_sequence(probe):
    """A slow link splits a key's sequence: Escape alone, and the rest 20 ms
    later, inside the platform's wait for it, so the arrow is still one key
    and is dropped. On a machine too loaded to send the rest in time even a
    correct platform gives the keys apart, so only three such tries in a row
    fail. GNU screen is left out: it holds an Escape back for a sequence of
    its own."""
    for attempt in range(1, 4):
        with tempfile.TemporaryDirectory() as scratch:
            report = os.path.join(scratch, "report")
            tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(probe)} pid {shlex.quote(report)}",
                        80, 25)
            try:
                tmux.wait_for_prompt("Hidden:")
                tmux.type("\x1b")
                time.sleep(0.02)
                tmux.type("[A")
                tmux.type("x", enter=True)
                tmux.wait_for(lambda _: "end" in file_text(report), "the probe's read to end")
            finally:
                tmux.close()
            result = file_text(report).split()[1]
        print(f"Escape, 20 ms, [A, x: {result} (try {attempt})")
        if result == "78":
            return
    fail(f"a sequence split across two writes gave {result}, not the x alone (78)")


def through_proxy(program, options, scratch, before=None):
    """uptime through the proxy on the last row of a full pane, or after the
    shell command before: the pane's rows, the number of cursor requests,
    and the seconds that it took."""
    count, took = os.path.join(scratch, "count"), os.path.join(scratch, "took")
    before = fill_command(100, 40) if before is None else before
    tmux = pane(f"{before}; printf 'prefix....'; start=$(date +%s%N);"
                f" {sys.executable} {shlex.quote(PROXY)} {options} --count {count} --"
                f" {shlex.quote(program)}; end=$(date +%s%N);"
                f" echo $(( (end - start) / 1000000 )) > {took}; printf '|after'", 100, 30)
    try:
        wait_for_file(took, 30)
        tmux.wait_for(lambda s: "|after" in s, "the text after the line")
        rows = coloured(tmux.screen(colours=True))
    finally:
        tmux.close()
    with open(count) as f, open(took) as g:
        return rows, int(f.read()), int(g.read()) / 1000


def check_slow_link(program):
    for delay in ("0.05", "0.2"):
        with tempfile.TemporaryDirectory() as scratch:
            rows, asked, seconds_taken = through_proxy(program, f"--delay {delay}", scratch)
        text = "".join(c for c, _ in rows[29])
        print(f"{delay} s each way: {asked} request(s), {seconds_taken:.2f} s; row 30: {text!r}")
        check_agreement(LINE.fullmatch(fields_of(rows[29])) or
                        fail(f"the line is not on row 30: {text!r}"))
        if asked != 1:
            fail(f"the terminal was asked {asked} times")
        if any("[" in "".join(c for c, _ in row) for row in rows):
            fail("an answer was echoed onto the screen")


def check_silent(program):
    full = filled_screen(100, 30, 40)
    for options in ("--silent", "--answer-delay 2.5", "--no-attributes", "--no-cursor"):
        with tempfile.TemporaryDirectory() as scratch:
            rows, asked, seconds_taken = through_proxy(program, options, scratch)
        text = "".join(c for c, _ in rows[29])
        first = "".join(c for c, _ in rows[0])
        print(f"{options}: {asked} request(s), {seconds_taken:.2f} s; row 30: {text!r}")
        if asked != 1 or seconds_taken > 5:
            fail(f"{options}: asked {asked} times, {seconds_taken:.2f} s in all")
        check_agreement(LINE.fullmatch(fields_of(rows[29])) or
                        fail(f"{options}: the line is not on the cursor's row: {text!r}"))
        if first != full[0]:
            fail(f"{options}: row 1 shows {first!r}, not the text that was there")
        # The attributes' answer, which never comes, is awaited no longer
        # than any answer, and never after the program's end.
        if options == "--no-attributes" and seconds_taken >= 4:
            fail(f"the attributes' answer was awaited too long: {seconds_taken:.2f} s")
        # The attributes' answer with no report before it says that none
        # will come: nothing more is awaited.
        if options == "--no-cursor" and seconds_taken >= 2:
            fail(f"the cursor's report was awaited after the attributes' answer:"
                 f" {seconds_taken:.2f} s")
    # The cursor mid-screen: no absolute row stands for it.
    with tempfile.TemporaryDirectory() as scratch:
        rows, _, _ = through_proxy(program, "--silent", scratch,
                                   "clear; printf 'one\\ntwo\\nthree\\n'")
    texts = ["".join(c for c, _ in row) for row in rows]
    print(f"--silent, cursor on row 4: {texts[:5]}")
    if texts[:3] != ["one", "two", "three"] or \
            not LINE.fullmatch(fields_of(rows[3])):
        fail(f"--silent, cursor on row 4: the line is not on the cursor's row: {texts[:5]}")


def check_asked_again(probe):
    """Output between two queries of the cursor has the terminal asked
    again; a terminal that never answered is asked no more, nor waited
    for, and one that never answered the attributes is asked for the
    cursor alone, and not waited for again."""
    for options, wanted in (("", 2), ("--silent", 1), ("--no-attributes", 2)):
        with tempfile.TemporaryDirectory() as scratch:
            report, count = os.path.join(scratch, "report"), os.path.join(scratch, "count")
            start = time.monotonic()
            run_to_end(f"{sys.executable} {shlex.quote(PROXY)} {options} --count {count} --"
                       f" {shlex.quote(probe)} twice {report}", scratch, 80, 25)
            took = time.monotonic() - start
            rows, asked = file_text(report).split("\n")[0], int(file_text(count))
        name = options or "answering"
        print(f"{name}: rows {rows}, {asked} request(s), {took:.1f} s")
        if asked != wanted:
            fail(f"{name}: the terminal was asked {asked} times, not {wanted}")
        if options and took > 5:
            fail(f"{name}: {took:.1f} s: the second query waited again")
    # The first request's attributes come after its wait has ended (0.5 s
    # each way, the attributes 2.5 s behind the cursor's report), during the
    # second request's wait: they are dropped there, and the second request
    # still reads the report that follows them. The cursor on row 4 of a
    # cleared screen, where no row without an answer stands for it.
    with tempfile.TemporaryDirectory() as scratch:
        report, count = os.path.join(scratch, "report"), os.path.join(scratch, "count")
        run_to_end(f"clear; printf 'one\\ntwo\\nthree\\n'; {sys.executable}"
                   f" {shlex.quote(PROXY)} --delay 0.5 --attributes-delay 2.5 --count {count}"
                   f" -- {shlex.quote(probe)} twice {report}", scratch, 80, 25)
        rows = file_text(report).split("\n")[0]
    print(f"attributes after the first request's wait: rows {rows}")
    if rows != "4 4":
        fail(f"with the first request's attributes late, the two requests gave rows {rows},"
             " not 4 4")


def check_late_answer(program):
    # What the terminal's input holds after the program, read for 1.5 s.
    reader = ("import os, select, termios, tty; old = termios.tcgetattr(0); tty.setraw(0);"
              " ready = select.select([0], [], [], 1.5)[0];"
              " left = os.read(0, 100) if ready else b''; termios.tcsetattr(0, termios.TCSANOW,"
              " old); print('LEFT:' + (left.hex() or 'none'))")
    with tempfile.TemporaryDirectory() as scratch:
        inner = f"{shlex.quote(program)}; {sys.executable} -c {shlex.quote(reader)}"
        status = os.path.join(scratch, "status")
        tmux = pane(f"{fill_command(100, 40)}; printf 'prefix....'; {sys.executable}"
                    f" {shlex.quote(PROXY)} --answer-delay 2.5 -- sh -c {shlex.quote(inner)};"
                    f" echo $? > {status}", 100, 30)
        try:
            wait_for_file(status, 30)
            tmux.wait_for(lambda s: "LEFT:" in s, "the reader")
            screen = tmux.screen()
            rows = coloured(tmux.screen(colours=True))
        finally:
            tmux.close()
    print("screen's last rows:\n" + "\n".join(screen.split("\n")[27:30]))
    left = re.search(r"LEFT:(\w+)", screen).group(1)
    if left != "none":
        fail(f"the shell's input held {left} after the program")
    if any(mark in screen for mark in ("^[", "[?", "R1", ";1R")):
        fail("the answer shows on the screen")
    check_agreement(LINE.fullmatch(fields_of(rows[28])) or
                    fail(f"the line is not on the cursor's row: {rows[28]!r}"))


def check_typed_ahead(program):
    tmux = pane(f"{fill_command(100, 40)}; {sys.executable} {shlex.quote(PROXY)} --delay 0.2 --"
                f" {INTERACTIVE_SHELL}", 100, 30)
    try:
        tmux.wait_for(lambda s: "ready$" in s, "the shell's prompt")
        tmux.type(shlex.quote(program), enter=True)
        time.sleep(0.3)
        # The marker is worked out by the shell, so that the typed command
        # line does not show it.
        tmux.type("echo TYPED-$((40 + 2))", enter=True)
        tmux.wait_for(lambda s: "TYPED-42" in s, "the command typed ahead to run", 20)
        screen = tmux.screen()
    finally:
        tmux.close()
    print("screen:\n" + screen.rstrip())
    if not re.search(r"\d:\d\d\.\d{3} +\d+\.\d\d hours +[0-9A-F]{8} +[0-9A-F]{8}:", screen):
        fail("the program's line is not on the screen")


def check_silent_clear(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report, status = os.path.join(scratch, "report"), os.path.join(scratch, "status")
        tmux = pane(f"clear; printf 'one\\n'; {sys.executable} {shlex.quote(PROXY)} --silent --"
                    f" {shlex.quote(probe)} silent_clear {report}; echo $? > {status}", 80, 25)
        try:
            wait_for_file(status, 30)
            screen = tmux.settled().split("\n")
        finally:
            tmux.close()
    print(f"after the clear: {screen[:4]}")
    if screen[2] != "    X" or any(row.strip() for row in screen[:2]):
        fail(f"after the clear the write is not at column 5 of row 3: {screen[:4]}")


def check_between(probe):
    """Standard output between two calls moves the cursor: a write after it
    lands where it left the cursor, a move to where the cursor last stood
    is made again, and a block drawn after it leaves the cursor there;
    again over a link that delays each direction by 100 ms, where the
    cursor's answers come late."""
    filled = filled_screen(80, 25, 30)
    wanted = {3: "oneabcX", 5: "Yef", 7: "ghijklW", 8: "Z"}
    for delay in (None, 0.1):
        _, screen, _ = probe_in_pane(probe, "between", delay=delay)
        name = "direct" if delay is None else f"{delay} s each way"
        for row, start in wanted.items():
            print(f"{name}, row {row}: {screen[row - 1][:12]!r}")
            if screen[row - 1] != start + filled[row - 1][len(start):]:
                fail(f"{name}: row {row} shows {screen[row - 1]!r}, not {start!r} over the"
                     " text there")


def check_own_rendition(probe):
    """The program's own rendition and character set, set through standard
    output, are in force where the library moves the cursor next: "qqq"
    printed after a move shows as three horizontal lines in red."""
    _, _, drawn = probe_in_pane(probe, "own_rendition")
    # tmux's copy gives the line drawing set as a shift out (SO) before the
    # characters, in a cell of its own here; the others give the lines.
    shifted = drawn[11][39][0] == "\x0e"
    cells = drawn[11][40:43] if shifted else drawn[11][39:42]
    print(f"row 12, columns 40 to 42: {cells}, {'after' if shifted else 'without'} SO")
    if ([c[0] for c in cells] != (["q"] * 3 if shifted else ["\u2500"] * 3)
            or [c[1] for c in cells] != [31] * 3):
        fail(f"row 12 shows {cells} from column 40, not three red horizontal lines: the move"
             " put back a rendition and character set other than the program's")


def check_others_between(probe):
    """A move to a cell that the program names lands there after the
    program reset the terminal (RIS), and after a command run by system()
    used the alternate screen, as less and vim do: both put the terminal's
    saved cursor elsewhere."""
    filled = filled_screen(80, 25, 30)
    for mode, before in (("reset_between", ""), ("full_screen_between", "start")):
        _, screen, _ = probe_in_pane(probe, mode)
        want = before + filled[11][len(before):39] if mode != "reset_between" else " " * 39
        print(f"{mode}: row 12 {screen[11]!r}")
        for y, row in enumerate(screen, start=1):
            if "HERE" in row and y != 12:
                print(f"{mode}: row {y} {row!r}")
        if not screen[11].startswith(want + "HERE"):
            fail(f"{mode}: row 12 shows {screen[11]!r}, not 'HERE' at column 40")


def check_coloured_moves(probe):
    """A move after the program's output, in a colour that the library
    already sent, takes no more bytes than the absolute move to the cell
    (CUP), the colour included: five moves to column 40 of row 12 after a
    carriage return and a digit each, the first of them with the colour."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "log")
        probe_in_pane(probe, "coloured_moves",
                      link_options=f"--log {shlex.quote(log)}")
        with open(log, "rb") as f:
            sent = f.read()
    moves = re.findall(rb"\r[0-4](.*?)\*", sent, re.DOTALL)
    print(f"the moves: {moves}")
    if len(moves) != 5:
        fail(f"{len(moves)} moves found in {sent!r}, not 5")
    cup = len(b"\x1b[12;40H")
    longer = [m for m in moves[1:] if len(m) > cup]
    if longer:
        fail(f"moves after the first take more than the {cup} bytes of CUP: {longer}")


def check_setsid(probe):
    """A child that leaves the terminal by setsid() has no console: it draws
    nothing and its calls give their neutral values, while the parent's
    go on drawing."""
    lines, screen, _ = probe_in_pane(probe, "setsid")
    filled = filled_screen(80, 25, 30)
    print(f"child's results: {lines[:3]}; row 2: {screen[1][:12]!r}; row 4: {screen[3][:8]!r}")
    if lines[:3] != ["0", "0", "1"]:
        fail(f"the child's block read, block write and cursor row gave {lines[:3]},"
             " not 0, 0 and 1")
    if screen[1] != "parentback" + filled[1][10:]:
        fail(f"row 2 shows {screen[1]!r}, not the parent's 'parentback'")
    if screen[3] != filled[3]:
        fail(f"the child drew on row 4: {screen[3]!r}")
    # A child that takes a terminal of its own, with no call before: its
    # first call finds that console, of whose cells it knows none, not even
    # those that the parent's terminal shows.
    lines, screen, _ = probe_in_pane(probe, "new_terminal")
    print(f"on a terminal of its own, the child's first call: {lines[:2]}")
    if lines[:2] != ["1", "1"]:
        fail(f"the child's block write on its own terminal gave {lines[:1]}, and its far"
             f" end {'got' if lines[1:2] == ['1'] else 'did not get'} the cell")
    if screen[0] != filled[0] or screen[1] != "parent" + filled[1][6:]:
        fail(f"the child drew on the parent's terminal: {screen[:2]}")


def check_ignored(probe):
    """Signals that the program ignores reach no handler of the library's:
    nothing goes out, the cursor stays hidden and the settings stay, until
    the program's next call."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(probe)} ignored {report}", 80, 25)
        try:
            tmux.wait_for(lambda _: os.path.exists(report) and file_text(report).strip(),
                          "the probe's process number")
            pid = int(file_text(report).split()[0])
            terminal = tmux.run("display-message", "-p", "#{pane_tty}").strip()

            def looks():
                settings = subprocess.run(["stty", "-F", terminal, "-g"], capture_output=True,
                                          text=True).stdout.strip()
                shown = tmux.run("display-message", "-p", "#{cursor_flag}").strip()
                return settings, shown
            before = looks()
            for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"):
                os.kill(pid, getattr(signal, name))
            time.sleep(0.5)
            after = looks()
            screen = tmux.screen()
            open(report + ".go", "w").close()
            tmux.wait_for(lambda _: "end" in file_text(report), "the probe's end")
        finally:
            tmux.close()
    print(f"before the signals: cursor shown {before[1]}; after: {after[1]},"
          f" settings {'the same' if before[0] == after[0] else 'changed'}")
    if before[1] != "0":
        fail("the probe's cursor was not hidden to begin with")
    if after != before:
        fail(f"ignored signals changed the terminal: cursor shown {after[1]},"
             f" settings {after[0]}, not {before[0]}")
    if "ignoring" not in screen:
        fail("the probe did not outlive the signals that it ignores")


def check_bell(probe):
    """A bell in narrow and in wide text sends one BEL byte each, and stores
    nothing on the screen."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "log")
        _, screen, _ = probe_in_pane(probe, "bell", link_options=f"--log {shlex.quote(log)}")
        with open(log, "rb") as f:
            sent = f.read()
    bells = sent.count(b"\a")
    print(f"BEL bytes sent: {bells}; row 3: {screen[2][:8]!r}")
    if bells != 2:
        fail(f"two bells sent {bells} BEL bytes")
    if not screen[2].startswith("abcd"):
        fail(f"row 3 shows {screen[2]!r}, not the texts without their bells")


def check_relative(probe):
    """Without an answer, rows above the cursor's are reached from it, up and
    down again, before any whole-screen erase: on a full screen, and with
    the cursor on row 4 of one that the shell cleared."""
    filled = filled_screen(80, 25, 30)
    for name, before, row, texts in (
            ("a full screen", "", 25, filled[22:25]),
            ("the cursor on row 4", "clear; printf 'one\\ntwo\\nthree\\n'; ", 4,
             ["two", "three", ""])):
        lines, screen, _ = probe_in_pane(probe, "relative", before=before,
                                         link_options="--silent")
        wanted = [texts[0][:2] + "up two", texts[1][:2] + "up one", texts[2][:2].ljust(2) + "here"]
        got = [screen[row - 3][:8], screen[row - 2][:8], screen[row - 1][:6]]
        print(f"{name}: row asked {lines[0]}; rows {row - 2} to {row}: {got}")
        if got != wanted:
            fail(f"{name}: rows {row - 2} to {row} show {got}, not {wanted}")


def check_back_to_row(probe):
    """Once the cursor's row is known, the program's own line end between two
    calls leaves the row, and a move to another column of it lands there:
    in the colour in force, after a drawing of the library's own that the
    cursor's place was not known for (the block's "Z", two rows up), and
    with the screen scrolled by the program's line ends, from the last
    row, where the row is the screen's row again. Also from the last
    column of the row, its wrap held when the row was asked, to columns
    near it and far from it ("W" at column 75), and through
    a link to a terminal that answers no attributes and cannot save its
    cursor (the proxy drops the requests for them, and ESC 7 and ESC 8)."""
    width, height = 80, 25
    filled = filled_screen(width, height, 30)

    def over(text, column, row):
        return row[:column - 1].ljust(column - 1) + text + row[column - 1 + len(text):]

    def on_row(row):
        return over("W", 75, over("Y", 20, over("X", 10, over("hi", 1, row))))

    mid = list(filled)
    mid[9], mid[7] = on_row(filled[9]), over("Z", 5, filled[7])
    wrapped = list(mid)
    wrapped[9] = on_row(filled[9][:width - 1].ljust(width - 1) + "x")
    # From the last row: "hi" and each line end scroll the screen a row.
    last = filled[3:24] + ["hi", " " * 9 + "X", " " * 74 + "W", " " * 19 + "Y"]
    last[22] = over("Z", 5, last[22])
    on_10 = ((10, 1), (10, 2), (10, 10), (10, 75), (10, 20))
    for name, before, row, wanted, green, link in (
            ("row 10", "printf '\\033[10;1H'; ", 10, mid, on_10, None),
            ("the last column of row 10", "printf '\\033[10;80Hx'; ", 10, wrapped, on_10, None),
            ("the last row", "", 25, last, ((22, 1), (22, 2), (23, 10), (24, 75), (25, 20)),
             None),
            # There the block's own DECRC gives no rendition back: Y is
            # not held to its colour.
            ("row 10 without DECSC", "printf '\\033[10;1H'; ", 10, mid, on_10[:4],
             "--no-attributes --no-save")):
        lines, screen, drawn_rows = probe_in_pane(probe, "back_to_row", before=before,
                                                  link_options=link)
        print(f"{name}: row asked {lines[0]}; rows: {screen[row - 3:row]}")
        if lines[0] != str(row):
            fail(f"{name}: the row asked is {lines[0]}, not {row}")
        expect_rows(name, screen, wanted)
        colours = [drawn_rows[y - 1][x - 1][1] for y, x in green]
        if colours != [92] * len(green):
            fail(f"{name}: hi, X, W and Y are drawn in {colours}, not in 92")


def check_caller_saved(program):
    """A shell script that saves the cursor (DECSC) on row 20, runs the
    program on row 5 and restores it (DECRC), as a script that shows the
    uptime in a corner of its screen does: the text printed after the
    restore lands on row 20, and the line stays whole on row 5."""
    width, height = 80, 25
    with tempfile.TemporaryDirectory() as scratch:
        code, screen = run_to_end(f"printf '\\033[20;1Hmark\\0337\\033[5;1H';"
                                  f" {shlex.quote(program)}; printf '\\0338|back'", scratch,
                                  width, height, rows=30)
    for y, cells in enumerate(screen[:height], start=1):
        print(f"row {y}: {text_of(cells)}")
    if code != 0:
        fail(f"exit status {code}")
    row = [(c, None if fg == 39 else str(fg)) for c, fg, *_ in screen[4]]
    check_agreement(LINE.fullmatch(fields_of(row)) or fail("no whole line on row 5"))
    if not text_of(screen[19]).startswith("mark|back"):
        fail(f"row 20 shows {text_of(screen[19])!r}, not 'mark|back': the caller's saved"
             " cursor was not where it saved it")


def says_bce(term):
    """True when terminfo says that the terminal erases in the current
    background colour."""
    described = subprocess.run(["infocmp", "-1", term], capture_output=True, text=True).stdout
    return re.search(r"^\s*bce,", described, re.MULTILINE) is not None


def check_colour_fill(probe):
    """A clear on blue and a row cleared on red show every cell in its
    colour, under the TERM that the terminal sets and, in tmux, under one
    whose entry says bce; where the entry says bce, by the terminal's own
    erases, in a few bytes, and where not by a space for each cell."""
    terms = [None] + (["xterm-256color"] if INSIDE == "tmux" else [])
    for term in terms:
        with tempfile.TemporaryDirectory() as scratch:
            report, counts = os.path.join(scratch, "report"), os.path.join(scratch, "bytes")
            # A mark in each row's last column: tmux's copy leaves out the
            # erased cells at a row's end, and shows those before a mark.
            command = (f"{'' if term is None else 'TERM=' + term + ' '}{sys.executable}"
                       f" {shlex.quote(PROXY)} --bytes {counts} --"
                       f" {shlex.quote(probe)} colour_fill {report};"
                       " for row in $(seq 1 25); do printf '\\033[%d;80H|' $row; done")
            _, screen = run_to_end(command, scratch, 80, 25)
            seen_term = file_text(report).split("\n")[0]
            sent = int(file_text(counts).split()[-1])
        erases = says_bce(seen_term)
        print(f"TERM={seen_term} (bce: {erases}): {sent} bytes;"
              f" row 3: {text_of(screen[2])[:12]!r}")
        if text_of(screen[2]).rstrip(" |") != "    on blue":
            fail(f"TERM={seen_term}: row 3 shows {text_of(screen[2])!r}, not '    on blue'")
        for y, row in enumerate(screen[:25], start=1):
            wanted = 41 if y == 6 else 44
            wrong = [x for x, cell in enumerate(row[:79], start=1) if cell[2] != wanted]
            if len(row) != 80 or wrong:
                fail(f"TERM={seen_term}: row {y} is not all on background {wanted}:"
                     f" {len(row)} cells, first wrong at {wrong[:1]}")
        if erases != (sent < 200):
            fail(f"TERM={seen_term}: {sent} bytes sent where the entry "
                 f"{'says' if erases else 'does not say'} bce")


def check_threads(program):
    """Three threads draw at once, under ThreadSanitizer, while the terminal
    changes size: no race is reported, the program ends by itself, and the
    screen then shows what the library holds of every cell. A hidden read
    lets a status line draw on while it waits."""
    width, height = 90, 28
    with tempfile.TemporaryDirectory() as scratch:
        report, errors, status = (os.path.join(scratch, n) for n in ("report", "errors", "status"))
        tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(program)} {report} 2> {errors};"
                    f" echo $? > {status}", 80, 25)
        try:
            for size in ((100, 30), (70, 20), (80, 25), (width, height)):
                time.sleep(0.6)
                tmux.run("resize-window", "-x", str(size[0]), "-y", str(size[1]))
            time.sleep(1)
            open(report + ".still", "w").close()
            wait_for_file(status, 120)
            screen = shown(tmux.settled("-e", "-N"))
        finally:
            tmux.close()
        code = int(file_text(status))
        races = file_text(errors)
        rows = file_text(report).rstrip("\n").split("\n") if os.path.exists(report) else []
    if "ThreadSanitizer" in races:
        fail("ThreadSanitizer reported:\n" + races[:3000])
    if code != 0 or rows[-1:] != ["end"]:
        fail(f"the program ended with status {code}: {races[:500]}")
    if len(rows) - 1 != height:
        fail(f"the library's screen has {len(rows) - 1} rows, not {height}")
    for y, row in enumerate(rows[:-1]):
        for x in range(len(row) // 6):
            character, attribute = int(row[6 * x:6 * x + 4], 16), int(row[6 * x + 4:6 * x + 6], 16)
            want = drawn(character, attribute)
            got = screen[y][x] if x < len(screen[y]) else (" ", 39, 49, False, False)
            if got[1:] != want[1:] or want[0] is not None and got[0] != want[0]:
                fail(f"column {x + 1}, row {y + 1} shows {got}; the library holds {want}")
    print(f"no race reported; the {width} x {height} screen shows what the library holds")
    # A hidden read lets the other threads draw while it waits for its keys.
    with tempfile.TemporaryDirectory() as scratch:
        report, errors = os.path.join(scratch, "report"), os.path.join(scratch, "errors")
        tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(program)} {report} read 2> {errors}",
                    80, 25)
        try:
            tmux.wait_for_prompt("PIN:")
            ticks = []
            for _ in range(2):
                ticks.append(re.search(r"tick \d+", tmux.screen()).group(0))
                time.sleep(0.5)
            tmux.type("12", enter=True)
            wait_for_file(report, 30)
            tmux.wait_for(lambda _: "end" in file_text(report), "the read to end")
            lines = file_text(report).split("\n")
            races = file_text(errors)
        finally:
            tmux.close()
    print(f"while the read waited: {ticks}; it read {lines[0]!r}")
    if "ThreadSanitizer" in races:
        fail("ThreadSanitizer reported during the read:\n" + races[:3000])
    if ticks[0] == ticks[1]:
        fail(f"the status line stood still at {ticks[0]!r} while the read waited")
    if lines[0] != "3132":
        fail(f"the hidden read gave {lines[0]!r}, not 3132")


def check_utf8(probe):
    """Narrow text is UTF-8 as the environment's locale says, LC_ALL before
    LC_CTYPE before LANG; under C, whose characters are ASCII alone, each
    other byte shows as '?'. A locale that is not installed counts as C,
    whatever its name says."""
    utf8, ascii = "café €", "caf?? ???"
    for environment, wanted in (("LANG=C.UTF-8", utf8), ("LANG=C", ascii),
                                ("LC_ALL=C LANG=C.UTF-8", ascii),
                                ("LC_CTYPE=C.UTF-8 LANG=C", utf8),
                                ("LANG=xx_XX.UTF-8", ascii)):
        _, screen, _ = probe_in_pane(probe, "utf8",
                                     before=f"printf '\\n'; env -u LC_ALL -u LC_CTYPE"
                                            f" {environment} ")
        row = next((r for r in screen if r.startswith("caf")), None)
        print(f"{environment}: {row!r}")
        if row != wanted:
            fail(f"under {environment} the text shows as {row!r}, not {wanted!r}")


def check_ambiguous(probe):
    """After text with characters of ambiguous width, and after wide ones,
    the library's cursor column is the terminal's own: where the locale's
    language is not Chinese, Japanese or Korean, where it is (those drawn as
    '?'), and where the user says how the terminal draws them; in xterm with
    -cjk_width and GNU screen with cjkwidth on, which draw them two cells
    wide, as in their defaults."""
    global XTERM_OPTIONS, SCREEN_COMMANDS
    cases = [("LANG=C.UTF-8", "", [9, 5]), ("LANG=ja_JP.UTF-8", "", [9, 5]),
             ("LANG=ja_JP.UTF-8 CON_AMBIGUOUS_WIDTH=1", "", [9, 5]),
             ("LC_ALL=zh_CN.UTF-8 CON_AMBIGUOUS_WIDTH=5", "", [9, 5])]
    if INSIDE in ("xterm", "screen"):
        # Set before the window starts: a `screen -X` from inside it may
        # come into force after the program has drawn.
        wide = "-cjk_width" if INSIDE == "xterm" else "cjkwidth on"
        cases += [("LANG=ja_JP.UTF-8", wide, [9, 5]),
                  ("LANG=ja_JP.UTF-8 CON_AMBIGUOUS_WIDTH=2", wide, [16, 5]),
                  ("LANG=C.UTF-8 CON_AMBIGUOUS_WIDTH=2", wide, [16, 5])]
    # The CJK locales are the run's own, never the machine's, in the byte
    # order of the program that reads them.
    with tempfile.TemporaryDirectory() as scratch:
        order = ("--big-endian" if os.environ.get("CONSOLE_EMULATED_ARCH") == "s390x"
                 else "--little-endian")
        for name in ("ja_JP.UTF-8", "zh_CN.UTF-8"):
            locales.make(scratch, name, order)
        for environment, wide, columns in cases:
            XTERM_OPTIONS = [wide] if INSIDE == "xterm" and wide else []
            SCREEN_COMMANDS = [wide] if INSIDE == "screen" and wide else []
            lines, screen, _ = probe_in_pane(probe, "ambiguous",
                                             before="env -u LC_ALL -u LC_CTYPE"
                                                    f" LOCPATH={shlex.quote(scratch)}"
                                                    " LSAN_OPTIONS=suppressions="
                                                    f"{shlex.quote(scratch)}/leaks"
                                                    f" {environment} ")
            terminal = f" ({wide.strip('; ')})" if wide else ""
            print(f"{environment}{terminal}: {lines[:2]}, row 3 {screen[2]!r}")
            for line, column in zip(lines[:2], columns):
                library, shown = map(int, line.split())
                if library != shown or library != column:
                    fail(f"under {environment}{terminal} the library's cursor is at column"
                         f" {library}, the terminal's at {shown}, not both at {column}")


# Each locale of the matrix on GNU screen whose window has the locale's
# encoding: the text written (the probe's "text" mode), as the pane shows
# it; its narrow cells read back, and the pane's row where they are written
# back; then keys typed in the pane, which screen converts, as the narrow
# and the wide hidden read give them. A character that is not one narrow
# cell of the locale reads back as '?'. KOI8-R's box drawing and CP1251's
# dashes and quotes sit at 0x80 to 0x9F. GNU screen 4.9 has no GB18030:
# its GBK, the same bytes for these characters, stands in. Its EUC-JP sends
# a halfwidth katakana typed as 8E and the byte's low seven bits, so none
# is typed here.
LOCALE_ROWS = [
    # locale, screen's encoding, text, keys; shown, its narrow cells,
    # shown again from them, the narrow keys, the wide keys
    ("ru_RU.KOI8-R", "koi8-r", "Привет ┌─┐░▒▓█≤≥°", "пароль",
     "Привет ┌─┐░▒▓█≤≥°", "F0D2C9D7C5D4208280839091928D98999C", "Привет ┌─┐░▒▓█≤≥°",
     "D0C1D2CFCCD8", "043F04300440043E043B044C"),
    ("ru_RU.CP1251", "cp1251", "Привет — „€ Ђ Љ", "дё",
     "Привет — „€ Ђ Љ", "CFF0E8E2E5F220972084882080208A", "Привет — „€ Ђ Љ",
     "E4B8", "04340451"),
    ("de_DE.ISO-8859-15", "iso8859-15", "€ Käse", "Käse€",
     "€ Käse", "A4204BE47365", "€ Käse", "4BE47365A4", "004B00E40073006520AC"),
    ("ja_JP.EUC-JP", "eucJP", "ab ｱｲ", "日本",
     "ab ｱｲ", "6162203F3F", "ab ??", "3F3F", "65E5672C"),
    # Two cells wide on a terminal of EUC-JP, one in Unicode: drawn as '?'.
    ("ja_JP.EUC-JP", "eucJP", "¢£−|", "日本",
     "???|", "A2A33F7C", "???|", "3F3F", "65E5672C"),
    ("zh_TW.BIG5", "big5", "ab", "許功蓋", "ab", "6162", "ab", "3F3F3F", "8A31529F84CB"),
    ("zh_CN.GB18030", "GBK", "ab", "中文", "ab", "6162", "ab", "3F3F", "4E2D6587"),
    ("ko_KR.EUC-KR", "eucKR", "ab", "한국", "ab", "6162", "ab", "3F3F", "D55CAD6D"),
]


def check_locales(probe):
    """Text, narrow cells and keys in each locale of the matrix, on a
    terminal of the locale's encoding (see LOCALE_ROWS)."""
    codecs = {"ru_RU.KOI8-R": "koi8_r", "ru_RU.CP1251": "cp1251",
              "de_DE.ISO-8859-15": "iso8859_15", "ja_JP.EUC-JP": "euc_jp",
              "zh_TW.BIG5": "big5", "zh_CN.GB18030": "gb18030", "ko_KR.EUC-KR": "euc_kr"}
    if os.environ.get("CONSOLE_EMULATED_ARCH"):
        print("left out under qemu-user: a cross compiler's libraries have no gconv modules"
              " for these codesets")
        return
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for (name, encoding, text, keys, shown, narrow, back, narrow_keys,
             wide_keys) in LOCALE_ROWS:
            made = locales.make(scratch, name)
            report = os.path.join(scratch, "report")
            errors, status = os.path.join(scratch, "errors"), os.path.join(scratch, "status")
            environment = " ".join(f"{k}={shlex.quote(v)}"
                                   for k, v in locales.environment(made, name).items())
            # Standard error to a file: what the probe writes there at its
            # exit (LeakSanitizer's list of the suppressions used, after
            # "done") would scroll the rows read. The screen is read once
            # the probe has ended and the pane shows all it drew.
            command = (f"env {environment} {shlex.quote(probe)} text {shlex.quote(report)}"
                       f" {text.encode(codecs[name]).hex()} 2>{shlex.quote(errors)};"
                       f" echo $? > {shlex.quote(status)}")
            tmux = Tmux(command, 80, 12, in_screen=True, screen_encoding=encoding)
            try:
                for prompt in ("Narrow:", "Wide:"):
                    tmux.wait_for_prompt(prompt)
                    tmux.type(keys, enter=True)
                tmux.wait_for(lambda s: "done" in s, "the probe to finish")
                wait_for_file(status, 30)
                rows = tmux.settled().split("\n")
            finally:
                tmux.close()
            if file_text(status) != "0\n":
                failures.append(f"{name}: the probe ended with status {file_text(status).strip()};"
                                f" its standard error:\n{file_text(errors)}")
                continue
            got = [rows[1].rstrip(), file_text(report).split("\n")[0], rows[3].rstrip(),
                   *file_text(report).split("\n")[2:4]]
            wanted = [shown, narrow, back, narrow_keys, wide_keys]
            print(f"{name}: {got}")
            if got != wanted:
                failures.append(f"{name} gave {got}, not {wanted}; screen:\n" +
                                "\n".join(row.rstrip() for row in rows).rstrip())
    if failures:
        fail("\n".join(failures))


def check_widths(width_check):
    """Every unit that the platform draws as itself in one cell moves the
    terminal's cursor one cell, and every one that it keeps in two cells
    two, by the terminal's own cursor report."""
    probe = os.path.join(HERE, "width_probe.py")
    for kind, cells in (("list", 1), ("wide", 2)):
        with tempfile.TemporaryDirectory() as scratch:
            units, report = os.path.join(scratch, "units"), os.path.join(scratch, "report")
            with open(units, "w") as f:
                subprocess.run([width_check, kind], stdout=f, check=True)
            tmux = pane(f"{sys.executable} {shlex.quote(probe)} {units} {report} {cells}", 200,
                        10)
            try:
                wait_for_file(report, 120)
                tmux.wait_for(lambda _: file_text(report).endswith("end\n"), "the probe", 120)
            finally:
                tmux.close()
            lines = file_text(report).split("\n")
        print(f"{INSIDE}: {lines[-3]} units of {cells} cells")
        wrong = lines[:-3]
        if wrong:
            fail(f"{len(wrong)} units drawn as themselves take other than {cells} cells:"
                 f" {wrong[:10]}")


def check_tour_picture(program):
    """scripts/picture --tour draws the tour over a full pane: the title row
    blue across the whole width, the report on row 16, the pop-up's rows
    put back, and nothing of the other programs' text."""
    root = os.path.dirname(os.path.dirname(HERE))
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "tour.svg")
        subprocess.run([sys.executable, os.path.join(root, "scripts", "picture"), "--tour",
                        "--program", program, picture], check=True)
        svg = tree.parse(picture).getroot()
    namespace = "{http://www.w3.org/2000/svg}"
    row_height, margin = 20, 10
    texts = {}
    for t in svg.iter(namespace + "text"):
        texts.setdefault((int(t.get("y")) - margin) // row_height + 1, []).append(t.text)
    title = [r for r in svg.iter(namespace + "rect") if r.get("y") == str(margin)]
    print("picture rows: " + repr(sorted((row, " ".join(t)) for row, t in texts.items())))
    if not texts.get(1, [""])[0].startswith(" The console library"):
        fail("no title on row 1 of the picture")
    if [(r.get("width"), r.get("fill")) for r in title] != [("720", "#0000ee")]:
        fail(f"the title row is not blue across the width: {[r.attrib for r in title]}")
    if texts.get(16) != ["You typed 4 keys."]:
        fail(f"row 16 of the picture is {texts.get(16)}")
    if any(texts.get(row) for row in range(10, 15)):
        fail("the pop-up's rows were not put back")
    if any("abcdefghij" in t for row in texts.values() for t in row):
        fail("the other programs' text shows through the tour")


def check_scrolls(probe):
    """Whole-screen scrolls by the library's own output move what the
    terminal shows, standard output's text too, and its copy of the screen
    moves with them."""
    width, height = 80, 25
    _, screen, _ = probe_in_pane(probe, "stdout_scroll")
    print(f"stdout_scroll: row 2 {screen[1]!r}")
    if not screen[1].startswith("from stdout"):
        fail(f"standard output's text did not move up with the scrolls: row 2 is {screen[1]!r}")
    _, screen, _ = probe_in_pane(probe, "same_lines")
    missing = [y + 1 for y, row in enumerate(screen[:height - 1]) if not row.startswith("same line")]
    print(f"same_lines: rows without the line {missing}")
    if missing:
        fail(f"after 30 lines, rows {missing} do not show the line")


def check_resize(probe):
    """A change of the terminal's size between two calls is seen by the next."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(probe)} resize {report}", 80, 25)
        try:
            tmux.wait_for(lambda _: os.path.exists(report) and file_text(report), "the first size")
            tmux.run("resize-window", "-x", "100", "-y", "30")
            time.sleep(0.5)
            tmux.keys("Enter")
            tmux.wait_for(lambda _: "end" in file_text(report), "the probe to end")
            screen = tmux.screen().split("\n")
        finally:
            tmux.close()
        lines = file_text(report).split("\n")
    print(f"sizes and cursor: {lines[:3]}; row 28: {screen[27]!r}")
    if lines[:3] != ["80 25", "100 30", "91 28"]:
        fail(f"the probe saw {lines[:3]}, not 80 x 25, then 100 x 30 and the cursor at 91, 28")
    if screen[27][89:90] != "R":
        fail(f"no R at column 90 of row 28: {screen[27]!r}")


def check_resize_ask(probe):
    """After a change of size with nothing written since, the cursor is
    asked of the terminal again: the terminal has moved it."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = pane(f"{fill_command(80, 30)}; {shlex.quote(probe)} resize_ask {report}", 80, 25)
        try:
            tmux.wait_for(lambda s: tmux.run("display-message", "-p", "#{cursor_y}").strip()
                          == "21", "the cursor on row 22")
            tmux.run("resize-window", "-x", "80", "-y", "35")
            time.sleep(0.5)
            x, y = tmux.run("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
            open(report + ".go", "w").close()
            tmux.wait_for(lambda _: "end" in file_text(report), "the probe to end")
        finally:
            tmux.close()
        got = file_text(report).split("\n")[0]
    wanted = f"{int(x) + 1} {int(y) + 1}"
    print(f"after the resize the probe saw the cursor at {got}; tmux has it at {wanted}")
    if got != wanted:
        fail(f"after the resize the probe saw the cursor at {got}, not {wanted}")


def check_shapes(probe):
    """The cursor's shapes as sent: the solid one a block (DECSCUSR 1), the
    normal one the terminal's own (0), the hidden one hidden, in the order
    set, each only as it changes what shows; at the end, with the normal
    cursor showing, nothing more."""
    with tempfile.TemporaryDirectory() as scratch:
        report, log = os.path.join(scratch, "report"), os.path.join(scratch, "log")
        tmux = pane(f"{fill_command(80, 30)}; {sys.executable} {shlex.quote(PROXY)} --log {log}"
                    f" -- {shlex.quote(probe)} shapes {report}", 80, 25)
        try:
            tmux.wait_for(lambda _: os.path.exists(report) and "end" in file_text(report),
                          "the probe to end")
            time.sleep(0.3)
        finally:
            tmux.close()
        with open(log, "rb") as f:
            sent = f.read()
    shapes = re.findall(rb"\x1b\[(\d) q|\x1b\[\?25([hl])", sent)
    seen = [("shape " + a.decode()) if a else ("shown" if b == b"h" else "hidden")
            for a, b in shapes]
    print(f"sent: {seen}")
    if seen != ["shape 1", "shape 0", "hidden", "shown"]:
        fail(f"the cursor's shapes were sent as {seen}")


def black_backgrounds(sent):
    """The SGR sequences among the bytes sent that set a black background:
    40, 48;5;0 or 48;2;0;0;0."""
    found = []
    for sgr in re.findall(rb"\x1b\[([0-9;:]*)m", sent):
        codes = [int(c or 0) for c in re.split(rb"[;:]", sgr)]
        i = 0
        while i < len(codes):
            if codes[i] == 40:
                found.append(sgr)
            elif codes[i] == 48 and codes[i + 1:i + 3] == [5, 0]:
                found.append(sgr)
            elif codes[i] == 48 and codes[i + 1:i + 5] == [2, 0, 0, 0]:
                found.append(sgr)
            if codes[i] in (38, 48) and i + 1 < len(codes):
                i += 3 if codes[i + 1] == 5 else 5
            else:
                i += 1
    return found


def in_default_colours(rows, text):
    cells_of = look_of(rows, text)
    return cells_of is not None and all(c[1:] == (39, 49, False, False) for c in cells_of)


def last_shape(sent):
    shapes = re.findall(rb"\x1b\[(\d*) q", sent)
    return shapes[-1].decode() if shapes else None


def cursor_shown(tmux):
    return tmux.run("display-message", "-p", "#{cursor_flag}").strip() == "1"


def check_light(program):
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "log")
        through_proxy(program, f"--log {log}", scratch)
        with open(log, "rb") as f:
            sent = f.read()
    print(f"sent: {sent!r}")
    if black_backgrounds(sent):
        fail(f"black backgrounds were sent: {black_backgrounds(sent)}")
    if not re.search(rb"\x1b\[[0-9;]*91m", sent):
        fail("the breakdown's bright red was never sent")


def given_back_run(probe, mode, scratch, signal_number=None, moment=0.0, link=""):
    """The probe's mode through the proxy, on a screen that other programs
    filled, with stty -g before and after it and '|after' printed after it;
    the signal sent at the moment given once its process number is known.
    link holds the proxy's options for a slow or silent link. The screen
    then as drawn cells, whether the cursor shows, the bytes sent and
    whether stty -g stayed."""
    report, log, before, after, status = (os.path.join(scratch, n)
                                          for n in ("r", "log", "b", "a", "s"))
    inner = (f"stty -g > {before}; {shlex.quote(probe)} {mode} {report};"
             f" stty -g > {after}; printf '|after'")
    tmux = pane(f"{fill_command(80, 30)}; {sys.executable} {shlex.quote(PROXY)} {link}"
                f" --log {log} -- sh -c {shlex.quote(inner)}; echo $? > {status}", 80, 25)
    try:
        if signal_number is not None:
            wait_for_file(report, 20)
            time.sleep(moment)
            with open(report) as f:
                os.kill(int(f.readline()), signal_number)
        wait_for_file(status, 30)
        tmux.wait_for(lambda s: "|after" in s, "the text after the program")
        rows = shown(tmux.settled("-e", "-N"))
        shows = cursor_shown(tmux)
    finally:
        tmux.close()
    with open(log, "rb") as f, open(before) as b, open(after) as a:
        return rows, shows, f.read(), b.read() == a.read()


def check_given_back(probe):
    runs = [("exit", None, 0.0)]
    runs += [("draw", signal.SIGINT, moment) for moment in (0.05, 0.3, 0.7)]
    runs += [("draw", signal.SIGTERM, moment) for moment in (0.1, 0.5)]
    runs += [("draw", signal.SIGHUP, 0.2), ("draw", signal.SIGQUIT, 0.4)]
    runs += [("popup", signal.SIGTERM, 0.5), ("popup", signal.SIGINT, 0.5)]
    for mode, signal_number, moment in runs:
        name = mode if signal_number is None else \
            f"{mode}, {signal.Signals(signal_number).name} after {moment} s"
        with tempfile.TemporaryDirectory() as scratch:
            rows, shows, sent, same_settings = given_back_run(probe, mode, scratch,
                                                              signal_number, moment)
        shape = last_shape(sent)
        print(f"{name}: cursor {'shown' if shows else 'hidden'}, last shape {shape},"
              f" stty {'the same' if same_settings else 'changed'}, ends {sent[-24:]!r}")
        if not in_default_colours(rows, "|after"):
            fail(f"{name}: the shell's text is drawn in {look_of(rows, '|after')}")
        if not shows:
            fail(f"{name}: the cursor is left hidden")
        if shape not in (None, "0"):
            fail(f"{name}: the last cursor shape sent is {shape}, not the terminal's own")
        if not same_settings:
            fail(f"{name}: the terminal's settings were left changed")
        if black_backgrounds(sent):
            fail(f"{name}: black backgrounds were sent: {black_backgrounds(sent)}")
        if mode == "exit":
            tail = look_of(rows, "TAIL")
            if tail is None or any(c[1:3] != (97, 41) for c in tail):
                fail(f"the unflushed standard output is drawn in {tail}, not white on red")
            if shape != "0":
                fail("the solid cursor was never taken back")


def check_guest_exits(guest):
    """Programs of other people's shapes that end while the library has the
    terminal changed, tests/terminal/guest.c: main returning while a thread
    draws in colour, an exit handler registered at load that draws in
    colour, and the program's own raw mode around its first call, each on
    a full screen, through a link that answers at once, one 0.2 s each
    way, and one that never answers: the shell's next text is in the
    default colours, the cursor shows in the terminal's own shape, and
    stty -g is as it was."""
    for link in ("", "--delay 0.2", "--silent"):
        for shape in ("thread_exit", "atexit_first", "raw_first"):
            name = f"{shape}, {link or 'answering'}"
            with tempfile.TemporaryDirectory() as scratch:
                rows, shows, sent, same_settings = given_back_run(guest, shape, scratch,
                                                                  link=link)
            print(f"{name}: cursor {'shown' if shows else 'hidden'}, last shape"
                  f" {last_shape(sent)}, stty {'the same' if same_settings else 'changed'},"
                  f" ends {sent[-24:]!r}")
            if not in_default_colours(rows, "|after"):
                fail(f"{name}: the shell's text is drawn in {look_of(rows, '|after')}")
            if not shows or last_shape(sent) not in (None, "0"):
                fail(f"{name}: the cursor is left hidden or in shape {last_shape(sent)}")
            if not same_settings:
                fail(f"{name}: the terminal's settings were left changed")
            if b"^[[" in sent:
                fail(f"{name}: an answer of the terminal was echoed")


def check_query_wait(probe):
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        name = signal.Signals(signal_number).name
        with tempfile.TemporaryDirectory() as scratch:
            pid, report, before, after = (os.path.join(scratch, n) for n in ("p", "r", "b", "a"))
            # The probe replaces the inner shell, which keeps its number.
            run = f"echo $$ > {pid}; exec {shlex.quote(probe)} first {report}"
            inner = f"stty -g > {before}; sh -c {shlex.quote(run)}; stty -g > {after}"
            tmux = pane(f"{fill_command(80, 30)}; {sys.executable} {shlex.quote(PROXY)} --silent"
                        f" -- sh -c {shlex.quote(inner)}", 80, 25)
            try:
                wait_for_file(pid, 20)
                time.sleep(0.5)  # inside the 2 s wait for an answer that never comes
                os.kill(int(file_text(pid)), signal_number)
                wait_for_file(after, 10)
            finally:
                tmux.close()
            was, now = file_text(before), file_text(after)
        print(f"{name} in the wait: stty -g {'the same' if was == now else 'changed: ' + now}")
        if was != now:
            fail(f"{name} during the wait for an answer left the terminal at {now.strip()},"
                 f" not {was.strip()}")


def check_stop(probe):
    check_stop_popup(probe)
    check_stop_status(probe)
    check_stop_after_read(probe)


def bytes_read(pid):
    """What the process has read so far, all its threads together."""
    with open(f"/proc/{pid}/io") as f:
        return int(re.search(r"^rchar: (\d+)$", f.read(), re.MULTILINE).group(1))


def check_stop_thread_read(hosts):
    """A stop while another thread waits in a hidden read, after the PIN's
    first keys were taken or before any, then fg and the rest: the read
    gives the whole PIN, and after the program's normal end the shell has
    its settings back. Which thread takes the signal is the scheduler's
    choice: ten runs.

    A key typed is taken by the read only once the program has read it:
    one still in the terminal's queue as the job stops is the shell's. So
    the stop waits until the program has read the first keys."""
    runs = 10
    for run in range(runs):
        with tempfile.TemporaryDirectory() as scratch:
            report, before, after = (os.path.join(scratch, n) for n in ("r", "b", "a"))
            tmux = shell_pane(80, 25, 30)
            try:
                # On one processor, the thread that runs first after the
                # continue is the scheduler's choice.
                tmux.type(f"stty -g > {before}; taskset -c 0 {shlex.quote(hosts)} thread_read"
                          f" {report}", enter=True)
                tmux.wait_for_prompt("PIN:")
                pid = int(file_text(report).split()[0])
                # Half of the runs stop the read with two keys taken, half
                # before any is typed.
                first, rest = ("12", "34") if run % 2 else ("", "1234")
                if first:
                    start = bytes_read(pid)
                    tmux.type(first)
                    tmux.wait_for(lambda _: bytes_read(pid) >= start + len(first),
                                  f"the program to read {first!r}")
                hidden = settings_of(pid)
                os.kill(pid, signal.SIGTSTP)
                wait_for_stop(tmux)
                tmux.type("fg", enter=True)
                # Keys that came under the shell's settings would have been
                # echoed, and Enter made a line feed.
                wait_for_settings(tmux, pid, hidden)
                tmux.type(rest, enter=True)
                tmux.wait_for(lambda _: file_text(report).endswith("done\n"), "the program's end")
                tmux.wait_for(lambda s: s.rstrip().endswith("ready$"), "the shell's prompt")
                tmux.type(f"stty -g > {after}", enter=True)
                tmux.wait_for(lambda _: os.path.exists(after) and file_text(after),
                              "the shell's settings")
            finally:
                tmux.close()
            lines = file_text(report).split("\n")
            was, now = file_text(before).strip(), file_text(after).strip()
        if lines[1:3] != ["1234", "done"] or was != now:
            fail(f"run {run + 1}: the read gave {lines[1:3]}, and the settings went from"
                 f" {was} to {now}")
    print(f"{runs} runs: the read gave 1234 and the settings came back each time")


def block_cells(rows):
    return [row[19:43] for row in rows[9:14]]


def check_stop_popup(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = shell_pane(80, 25, 30)
        try:
            tmux.type(f"{shlex.quote(probe)} popup {report}", enter=True)
            tmux.wait_for_prompt("PIN:")
            os.kill(int(file_text(report).split()[0]), signal.SIGTSTP)
            wait_for_stop(tmux)
            stopped_rows, stopped_shows = shown(tmux.settled("-e", "-N")), cursor_shown(tmux)
            # The shell's text on the pop-up's row, beside it and inside it.
            tmux.type("printf '\\033[11;5HBESIDE\\033[11;30HINSIDE\\033[16;1H'", enter=True)
            tmux.wait_for(lambda s: s.split("\n")[10][29:35] == "INSIDE", "the shell's text")
            tmux.type("fg", enter=True)
            tmux.wait_for(lambda s: s.split("\n")[10][29:35] != "INSIDE",
                          "the pop-up to show again")
            again_rows, again_shows = shown(tmux.settled("-e", "-N")), cursor_shown(tmux)
            tmux.type("12", enter=True)
            tmux.wait_for(lambda _: "end" in file_text(report), "the read to end")
            after_rows = shown(tmux.settled("-e", "-N"))
        finally:
            tmux.close()
        lines = file_text(report).split()
    print("stopped:\n" + "\n".join(text_of(r) for r in stopped_rows).rstrip())
    print("after fg:\n" + "\n".join(text_of(r) for r in again_rows).rstrip())
    print("after the read:\n" + "\n".join(text_of(r) for r in after_rows).rstrip())
    if not in_default_colours(stopped_rows, "ready$"):
        fail(f"while stopped the shell's prompt is drawn in {look_of(stopped_rows, 'ready$')}")
    if not stopped_shows:
        fail("while stopped the cursor is hidden")
    block = block_cells(again_rows)
    if any(c[1:3] != (97, 41) for row in block for c in row) or \
            "".join(c[0] for c in block[0]) != "-" * 24:
        fail("after fg the pop-up does not show white on red: "
             + repr(["".join(c[0] for c in row) for row in block]))
    if again_shows:
        fail("after fg the cursor shows, where the pop-up had hidden it")
    for when, rows in (("after fg", again_rows), ("after the read", after_rows)):
        if text_of(rows[10])[4:10] != "BESIDE":
            fail(f"{when} the shell's text beside the pop-up is gone: {text_of(rows[10])!r}")
    restored = block_cells(after_rows)
    if any(c != (" ", 39, 49, False, False) for row in restored for c in row):
        fail("after the read the pop-up's cells are not put back: "
             + repr(["".join(c[0] for c in row) for row in restored]))
    if lines[1:] != ["3132", "end"]:
        fail(f"the read after fg gave {lines[1:]}, not 3132")


def check_stop_status(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        tmux = shell_pane(80, 25, 30)
        try:
            tmux.type(f"{shlex.quote(probe)} status {report}", enter=True)
            tmux.wait_for(lambda s: "tick 5" in s, "the status line")
            tmux.keys("C-z")
            wait_for_stop(tmux)
            tmux.type("printf '\\033[3;1HXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\\033[18;1H'", enter=True)
            tmux.wait_for(lambda s: s.split("\n")[2].startswith("X" * 30), "the shell's text")
            stopped = tmux.screen().split("\n")[2]
            tmux.type("fg", enter=True)
            tmux.wait_for(lambda s: "tick" in s.split("\n")[2], "the next tick on row 3")
            time.sleep(0.5)
            screen = tmux.screen().split("\n")
        finally:
            with open(report + ".done", "w"):
                pass
            tmux.close()
    print(f"row 3 while stopped: {stopped!r}; after fg: {screen[2]!r}")
    ticks = [(y + 1, row) for y, row in enumerate(screen) if "tick" in row]
    if len(ticks) != 1 or not re.match(r"X{9}tick \d+X", screen[2]):
        fail(f"after fg the status is drawn at {ticks}, not at column 10 of row 3 alone")


def check_stop_after_read(probe):
    """A stop after a hidden read has ended, and fg: the terminal has its
    own settings while the program waits on, as before the read."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")

        def settings_now():
            count = len(file_text(report).split("\n"))
            open(report + ".look", "w").close()
            tmux.wait_for(lambda _: len(file_text(report).split("\n")) > count,
                          "the probe's settings")
            return file_text(report).split("\n")[count - 1]

        tmux = shell_pane(80, 25, 30)
        try:
            tmux.type(f"{shlex.quote(probe)} read_wait {report}", enter=True)
            tmux.wait_for_prompt("PIN:")
            tmux.type("12", enter=True)
            tmux.wait_for(lambda _: len(file_text(report).split("\n")) > 3, "the read's end")
            after_read = settings_now()
            tmux.keys("C-z")
            wait_for_stop(tmux)
            tmux.type("fg", enter=True)
            time.sleep(0.5)
            after_fg = settings_now()
        finally:
            with open(report + ".done", "w"):
                pass
            tmux.close()
        lines = file_text(report).split("\n")
    print(f"settings before the read {lines[1]}, after it {after_read}, after fg {after_fg};"
          f" read {lines[2]}")
    if lines[2] != "3132":
        fail(f"the read gave {lines[2]}, not 3132")
    if not lines[1] == after_read == after_fg:
        fail(f"the settings were {lines[1]} before the read, {after_read} after it and"
             f" {after_fg} after the stop and fg")


def compiled_entries(folder):
    """Two terminfo entries compiled into folder: one that gives the size
    132 x 40, and one that gives none."""
    source = os.path.join(folder, "entries.ti")
    with open(source, "w") as f:
        f.write("sized-test|a terminal of 132 x 40,\n\tcols#132, lines#40, use=xterm-256color,\n"
                "unsized-test|a terminal of no size,\n\tcols@, lines@, use=xterm-256color,\n")
    subprocess.run(["tic", "-x", "-o", folder, source], check=True, capture_output=True)


def check_unsized(probe):
    """A terminal that reports 0 x 0 is still one: its size comes from
    LINES and COLUMNS, then the terminfo entry, then 80 x 24; the probe
    draws in colour and reads its keys there, and a size that the kernel
    reports later replaces it."""
    from play_terminal import play
    with tempfile.TemporaryDirectory() as scratch:
        compiled_entries(scratch)
        report = os.path.join(scratch, "report")
        environment = {"LINES": "30", "COLUMNS": "100"}
        for name, env, size in (
                ("the environment", environment, "100 30"),
                ("the entry", {"TERMINFO": scratch, "TERM": "sized-test"}, "132 40"),
                ("the environment before the entry",
                 dict(environment, TERMINFO=scratch, TERM="sized-test"), "100 30"),
                ("COLUMNS alone", {"COLUMNS": "120", "TERMINFO": scratch, "TERM": "sized-test"},
                 "120 40"),
                ("neither", {"TERMINFO": scratch, "TERM": "unsized-test"}, "80 24")):
            played = play(f"{shlex.quote(probe)} unsized {shlex.quote(report)}", size=(0, 0),
                          env=env, keys=[("PIN: ", b"12\r")])
            lines = file_text(report).split("\n")
            print(f"{name}: {lines[:3]}; {played.sent[:60]!r}")
            if lines[:3] != [size, "3132", "90 20"]:
                fail(f"{name}: the size, the keys read and the later size are {lines[:3]},"
                     f" not {[size, '3132', '90 20']}")
            if b"\x1b[91mdrawn" not in played.sent:
                fail(f"{name}: 'drawn' did not go out in colour 12")


def check_recheck(probe):
    """The size and the foreground, asked again only after an interval: a
    change of either is seen by the first call after it, the size's and the
    foreground's, both ways."""
    from play_terminal import play
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        played = play(f"{shlex.quote(probe)} recheck {shlex.quote(report)}")
        lines = file_text(report).split("\n")[:4]
    print(f"sizes seen: {lines}")
    wanted = ["80 24", "87 27", "0 0", "87 27"]
    if played.hung or lines != wanted:
        fail(f"the sizes seen are {lines}, not {wanted}: before, after a resize, outside the"
             " foreground and in it again")


def check_output_recheck(probe):
    """Whether standard output is the terminal, asked again only after the
    interval of the other checks: output to /dev/null between two calls has
    the cursor asked no more, and output to the terminal once standard
    output is the terminal again is seen by the first call after the
    interval, which asks again."""
    from play_terminal import play
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        played = play(f"{shlex.quote(probe)} output_recheck {shlex.quote(report)}")
        columns = file_text(report).split("\n")[:3]
    print(f"columns {columns}, {played.requests} request(s)")
    if played.hung or len(columns) != 3 or "seen" not in played.sent.decode(errors="replace"):
        fail(f"the probe did not run to its end: columns {columns}")
    if played.requests != 2:
        fail(f"{played.requests} cursor requests, not 2: one at the first call, none after"
             " output elsewhere, and one after output to the terminal past the interval")


def check_ignored_storm(probe):
    """An ignored SIGINT, sent without a pause while the library's handlers
    first stand, stays ignored: each of many runs, whose handlers stand while
    threads of its own send the signal, survives. The moment between a
    handler's install and the old disposition put back lasts a few hundred
    nanoseconds, which the senders do not hit on their own; under strace,
    which stops each thread at each of its system calls, they do."""
    from play_terminal import play
    if os.environ.get("CONSOLE_EMULATED_ARCH"):
        # There qemu-user keeps the dispositions and delivers the signals
        # itself; 2 of 200 runs under qemu-aarch64 ended by SIGINT.
        print("left out under qemu-user, whose signals are its own emulation's")
        return
    runs = 20
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        played = play(f"for i in $(seq {runs}); do strace -f -o /dev/null {shlex.quote(probe)}"
                      f" ignored_storm {shlex.quote(report)}.$i; done", timeout=120)
        survived = sum("survived" in file_text(f"{report}.{i}") if
                       os.path.exists(f"{report}.{i}") else 0 for i in range(1, runs + 1))
    print(f"{survived} of {runs} runs survived")
    if played.hung or survived != runs:
        fail(f"{runs - survived} of {runs} runs did not survive an ignored SIGINT that came"
             " while the handlers first stood")


def check_text_in_stream(program):
    """The tour's last line, written in one call over blanks, is in the
    bytes as its text, so that expect can match it."""
    from play_terminal import play
    played = play(shlex.quote(program), keys=[("PIN: ", b"1234\r")])
    print(f"the last bytes: {played.sent[-80:]!r}")
    if b"You typed 4 keys." not in played.sent:
        fail("'You typed 4 keys.' is not in the bytes that reached the terminal")


CHECKS = {"ignored": check_ignored, "output_recheck": check_output_recheck,
          "ignored_storm": check_ignored_storm, "bell": check_bell, "relative": check_relative,
          "suite": check_suite, "line": check_line, "redirected": check_redirected,
          "no_terminal": check_no_terminal, "hidden_input": check_hidden_input,
          "standard_output": check_standard_output, "picture": check_picture,
          "sequences": check_sequences, "over_text": check_over_text,
          "after_output": check_after_output, "term": check_term,
          "background": check_background, "namespace": check_namespace,
          "signals": check_signals, "keys": check_keys,
          "slow_link": check_slow_link, "silent": check_silent, "widths": check_widths,
          "guest_exits": check_guest_exits,
          "tour_picture": check_tour_picture,
          "scrolls": check_scrolls, "resize": check_resize, "shapes": check_shapes,
          "light": check_light, "given_back": check_given_back, "query_wait": check_query_wait,
          "stop": check_stop, "stop_thread_read": check_stop_thread_read,
          "late_answer": check_late_answer,
          "typed_ahead": check_typed_ahead, "utf8": check_utf8, "ambiguous": check_ambiguous,
          "locales": check_locales,
          "silent_clear": check_silent_clear, "between": check_between,
          "back_to_row": check_back_to_row,
          "caller_saved": check_caller_saved, "own_rendition": check_own_rendition,
          "others_between": check_others_between,
          "coloured_moves": check_coloured_moves,
          "setsid": check_setsid, "asked_again": check_asked_again,
          "colour_fill": check_colour_fill, "threads": check_threads,
          "resize_ask": check_resize_ask, "unsized": check_unsized, "recheck": check_recheck,
          "text_in_stream": check_text_in_stream,
          "example": lambda program: run_example(
              f"{fill_command(80, 30)}; {shlex.quote(program)}", wine=False,
              in_screen=INSIDE == "screen")}

if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[3] == "--in" and sys.argv[4] in ("tmux", "screen"):
        INSIDE = sys.argv[4]
    elif len(sys.argv) == 5 and sys.argv[3:5] == ["--in", "xterm"]:
        INSIDE = "xterm"
    elif len(sys.argv) == 6 and sys.argv[3:5] == ["--in", "vterm"]:
        INSIDE, VTERM_HOST = "vterm", sys.argv[5]
    elif len(sys.argv) != 3:
        sys.exit(__doc__)
    if sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    CHECKS[sys.argv[1]](sys.argv[2])
    print("ok")
