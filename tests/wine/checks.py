#!/usr/bin/env python3
"""End-to-end checks of the Windows programs under Wine.

usage: checks.py CHECK PROGRAM.exe [ARGUMENT...]

Programs run in the Wine prefix of the architecture that WINEARCH names:
win32 (the default) or win64.

  executable    PROGRAM is a stripped console program for WINEARCH (a PE32
                for the 80386, or a PE32+ for x86-64), relocatable (ASLR),
                that imports only KERNEL32.dll and msvcrt.dll, of at most
                16 KiB; its link map
                (PROGRAM's name with .map) shows that none of MinGW-w64's own
                printf family went into it.
  reproducible  SOURCE PRESET: a second build of PROGRAM from SOURCE with the
                CMake preset PRESET, in a folder of its own, is the same bytes.
  line          run from Wine's cmd in tmux with the cursor on row 4, column
                11: the four fields stand on row 4 at their columns, in their
                colours, and agree with each other.
  redirected    standard output to a file: the file holds the four texts back
                to back, nothing else.
  no_console    no terminal at all: the texts still reach standard output and
                the exit status is 0.
  hidden_input  PROGRAM is the hidden input probe: keys typed with tmux come
                back unshown, and the input mode is restored.
  given_back    PROGRAM is the hidden input probe: con_give_back() from
                another thread during a hidden read sets the mode that the
                read found back at once.
  example       PROGRAM is the example: run in tmux with a PIN typed at its
                prompt, it leaves the rows that it promises on the screen.
  run_command   PROGRAM is scripts/run: after the shell prints a prefix on
                the row, `run --windows` draws the line from column 1 of that
                row, over the prefix, with the fields at their columns.
"""
import inspect
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from programs import (COUNTER, ENV, LINE, check_agreement,  # noqa: E402
                      check_texts_alone, fields_of, run_example, windows_path)
from tmux import Tmux, cells, fail  # noqa: E402

WINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine")
ARCH = os.environ.get("WINEARCH", "win32")
# What the executable check expects of each architecture: the tools' prefix,
# objdump's names for the format and the machine, and the optional header's
# magic.
TARGETS = {
    "win32": ("i686-w64-mingw32", "pei-i386", "i386", r"010b\s+\(PE32\)"),
    "win64": ("x86_64-w64-mingw32", "pei-x86-64", "i386:x86-64", r"020b\s+\(PE32\+\)"),
}
SIZE_BOUND = 16 * 1024


def check_executable(exe):
    tools, file_format, machine, magic = TARGETS[ARCH]
    header = subprocess.run([tools + "-objdump", "-f", exe], capture_output=True,
                            text=True, check=True).stdout
    details = subprocess.run([tools + "-objdump", "-p", exe], capture_output=True,
                             text=True, check=True).stdout
    if (f"file format {file_format}\n" not in header or
            not re.search(rf"architecture: {re.escape(machine)},", header)):
        fail(f"not a {file_format} program for {machine}:\n" + header)
    if not re.search(r"Magic\s+" + magic, details):
        fail(f"the optional header's magic is not {magic}")
    if not re.search(r"Subsystem\s+00000003\s+\(Windows CUI\)", details):
        fail("not a console program")
    if "DYNAMIC_BASE" not in details:
        fail("not relocatable: no DYNAMIC_BASE, so no ASLR")
    dlls = sorted(re.findall(r"DLL Name: (\S+)", details), key=str.lower)
    if [d.lower() for d in dlls] != ["kernel32.dll", "msvcrt.dll"]:
        fail(f"imports {dlls}")
    with open(os.path.splitext(exe)[0] + ".map") as f:
        linked = set(re.findall(r"\b__mingw_\w*(?:printf|pformat)\w*", f.read()))
    if linked:
        fail(f"MinGW-w64's own formatter is linked in: {sorted(linked)}")
    with tempfile.TemporaryDirectory() as scratch:
        stripped = os.path.join(scratch, "stripped.exe")
        subprocess.run([tools + "-strip", "-o", stripped, exe], check=True)
        size = os.path.getsize(stripped)
    if size > SIZE_BOUND:
        fail(f"{size} bytes stripped, more than {SIZE_BOUND // 1024} KiB")
    print(f"stripped size: {size} bytes; imports: {', '.join(dlls)}")


def check_reproducible(exe, source, preset):
    with tempfile.TemporaryDirectory() as scratch:
        build = os.path.join(scratch, "build")
        for command in (["cmake", "-S", source, "-B", build, "--preset", preset,
                         "-DBUILD_TESTING=OFF"],
                        ["cmake", "--build", build, "--target", "console_uptime", "--parallel"]):
            subprocess.run(command, check=True, capture_output=True)
        again = os.path.join(build, os.path.basename(exe))
        with open(exe, "rb") as f, open(again, "rb") as g:
            first, second = f.read(), g.read()
    if first != second:
        differ = [i for i, (a, b) in enumerate(zip(first, second)) if a != b]
        fail(f"two builds differ: {len(first)} and {len(second)} bytes, "
             f"{len(differ)} bytes apart from offset {differ[:1]}")
    print(f"two builds: the same {len(first)} bytes")


def check_example(program):
    run_example(f"{shlex.quote(WINE)} {shlex.quote(program)}", wine=True)


def check_run_command(script):
    """Once with a Wine prefix that does not exist yet, once with it made:
    the line each time, and nothing of Wine's on the screen."""
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        for start in ("cold", "warm"):
            tmux = Tmux(f"export WINEPREFIX={shlex.quote(prefix)}; printf abcdefghij;"
                        f" {shlex.quote(script)} --windows")
            try:
                tmux.wait_for(lambda s: re.search(COUNTER, s.splitlines()[0] if s else ""),
                              f"the uptime line on row 1, {start}", timeout=240)
                time.sleep(0.5)
                rows = tmux.screen(colours=True).splitlines()
            finally:
                tmux.close()
            print(f"{start}, row 1: " + "".join(c for c, _ in cells(rows[0])).rstrip())
            check_agreement(LINE.fullmatch(fields_of(cells(rows[0]))))
            shown = "\n".join(rows).lower()
            if "wine" in shown:
                fail(f"{start}: Wine's own output is on the screen:\n" + "\n".join(rows))
        # The prefix goes with the folder once Wine's server for it has ended:
        # before, it may still be writing there.
        # Its socket's folder is named in the prefix, under the TMPDIR that
        # cmake/wine gives Wine.
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        server = os.path.join(cache, "console-wine", "server")
        for ending in ("-k", "-w"):
            subprocess.run(["wineserver", ending],
                           env=dict(os.environ, WINEPREFIX=prefix, TMPDIR=server),
                           capture_output=True, timeout=60, check=False)


def check_line(exe):
    # cmd keeps one console for its commands: three lines, then a prefix
    # without a line end leave the cursor on row 4, column 11.
    inner = f"echo a&echo b&echo c&<nul set /p =prefix....&{windows_path(exe)}"
    tmux = Tmux(f"{shlex.quote(WINE)} cmd /c {shlex.quote(inner)}")
    try:
        tmux.wait_for(lambda s: len(s.splitlines()) > 3 and
                      re.match(COUNTER, s.splitlines()[3][59:]), "the uptime line on row 4")
        time.sleep(0.5)
        rows = tmux.screen(colours=True).splitlines()
    finally:
        tmux.close()
    row = cells(rows[3])
    print("row 4: " + "".join(c for c, _ in row).rstrip())
    check_agreement(LINE.fullmatch(fields_of(row)))


def check_redirected(exe):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.txt")
        command = f"{shlex.quote(WINE)} {shlex.quote(exe)} > {shlex.quote(out)}"
        result = subprocess.run(["script", "-qfec", command, "/dev/null"], env=ENV,
                                stdin=subprocess.DEVNULL, capture_output=True)
        with open(out, "rb") as f:
            content = f.read().decode("ascii")
    if result.returncode != 0:
        fail(f"exit status {result.returncode}")
    print("file: " + repr(content))
    match = LINE.fullmatch(content)
    if not match:
        fail("the file does not hold the four texts back to back and nothing else")
    check_agreement(match)


def check_no_console(exe):
    check_texts_alone([WINE, exe])


def report_values(path):
    """The probe's report: its lines of name=value, as a dictionary."""
    with open(path) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


def check_hidden_input(probe):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report.txt")
        stdout = os.path.join(scratch, "stdout.txt")
        tmux = Tmux(f"{shlex.quote(WINE)} {shlex.quote(probe)} {shlex.quote(windows_path(report))}"
                    f" > {shlex.quote(stdout)}")
        try:
            tmux.wait_for_prompt("First:")
            tmux.type("abc", enter=True)
            tmux.wait_for_prompt("Second:")
            tmux.type("12345678")  # no Enter: the eighth key ends the read
            tmux.wait_for(lambda s: "done" in s, "the probe to finish")
            screen = tmux.screen()
        finally:
            tmux.close()
        values = report_values(report)
        with open(stdout) as f:
            redirected = f.read()
    print("screen:\n" + screen.rstrip())
    print("report: " + repr(values))
    if bytes.fromhex(values["first"]) != b"abc":
        fail("three keys and Enter did not come back as the three keys")
    if bytes.fromhex(values["second"]) != b"12345678":
        fail("eight keys did not come back as the eight keys")
    if values["mode_after"] != values["mode_before"] or values["mode_before"] == "0":
        fail("the input mode was not restored")
    for typed in ("abc", "12345678"):
        if typed in screen:
            fail(f"typed keys {typed!r} are shown on the console")
    if "on the console|" not in screen or "on standard output" in screen:
        fail("the library's text did not reach the console, or standard output did")
    if redirected != "on standard output":
        fail(f"standard output received {redirected!r}")


def check_given_back(probe):
    """con_give_back() from another thread during a hidden read sets the
    input mode that the read found back at once; the read then ends as
    the keys come."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report.txt")
        tmux = Tmux(f"{shlex.quote(WINE)} {shlex.quote(probe)} {shlex.quote(windows_path(report))}"
                    f" give_back > {shlex.quote(os.path.join(scratch, 'stdout.txt'))}")
        try:
            tmux.wait_for_prompt("Given:")
            time.sleep(1.5)  # the thread has given the console back by then
            tmux.type("abc", enter=True)
            tmux.wait_for(lambda s: "done" in s, "the probe to finish")
        finally:
            tmux.close()
        values = report_values(report)
    print("report: " + repr(values))
    if values["mode_before"] in ("0", str(0xFFFFFFFF)):
        fail(f"the console's input mode could not be read: {values['mode_before']}")
    if values["mode_given_back"] != values["mode_before"]:
        fail(f"during the read the mode given back was {values['mode_given_back']},"
             f" not the {values['mode_before']} that the read found")
    if values["mode_after"] != values["mode_before"]:
        fail("the input mode was not restored after the read")


def check_control_event(probe):
    """Ctrl+C twice during a hidden read, sent by the probe itself
    (GenerateConsoleCtrlEvent), which Wine delivers on its console: the
    program's own handler runs first and keeps the process alive after the
    first, when the read must still have the console raw; after the second,
    which it lets through, the process ends with the mode that the read
    found. Ctrl+Break, the window closed and logoff are left to the
    simulated console's tests: Wine refuses to send Ctrl+Break to a console
    on a terminal, and has no window to close."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report.txt")
        tmux = Tmux(f"{shlex.quote(WINE)} {shlex.quote(probe)} {shlex.quote(windows_path(report))}"
                    " control; echo '|ended'")
        try:
            tmux.wait_for(lambda s: "|ended" in s, "the probe's end")
        finally:
            tmux.close()
        values = report_values(report)
    print("report: " + repr(values))
    if values.get("sent") != "1":
        fail("Wine did not send the Ctrl+C")
    if values.get("host_first_mode") != "0" or values.get("mode_after_first") != "0":
        fail("the read was not hidden when the program's handler ran, or after it kept the"
             " process alive")
    if "host_second_mode" not in values:
        fail("the program's handler did not see the second Ctrl+C")
    if values.get("mode_at_end") != values.get("mode_before") or values["mode_before"] == "0":
        fail(f"the process ended with the input mode {values.get('mode_at_end')}, not"
             f" {values.get('mode_before')}")
    if "alive" in values or "read_ended" in values:
        fail("the process did not end at the second Ctrl+C")


CHECKS = {"executable": check_executable, "reproducible": check_reproducible,
          "line": check_line, "redirected": check_redirected, "no_console": check_no_console,
          "hidden_input": check_hidden_input, "given_back": check_given_back,
          "control_event": check_control_event, "run_command": check_run_command,
          "example": check_example}

if __name__ == "__main__":
    check = CHECKS.get(sys.argv[1] if len(sys.argv) > 1 else None)
    if check is None or len(sys.argv) - 2 != len(inspect.signature(check).parameters):
        sys.exit(__doc__)
    check(*sys.argv[2:])
    print("ok")
