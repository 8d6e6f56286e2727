#!/usr/bin/env python3
"""The library hosted in the shapes that lifecycles, processes, descriptors,
sizes and encodings give it: one row a shape, each run by hosts.c on a
terminal that tests/support/play_terminal.py plays, and held, as guest.py
holds its rows, to the shell's settings before and after, what reached the
shell's next read, and the rendition and cursor left on the terminal.

usage: hosts.py ANSWERS HOSTS LIBRARY [--tsan HOSTS_TSAN]

ANSWERS is how the terminal answers: once, late or never. HOSTS is the
program, LIBRARY the shared library that it loads. The rows that a race
decides run ten times under once, or as often as the row says. With --tsan, the rows marked so run once
more with hosts.c and the library built with ThreadSanitizer, which must
report no race.
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from guest import (EMULATED, no_race, report_is, requests_are, run,  # noqa: E402
                   run_repeatedly, shows)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import locales as matrix  # noqa: E402

RACED = 10  # runs of a row that a race decides


def look_at(text, rendition, cursor_shown):
    """When text reaches the terminal: the rendition last sent before it and
    whether the cursor shows (unless cursor_shown is None)."""
    def check(p, answers):
        at = p.sent.find(text)
        if at < 0:
            return [f"{text!r} never reached the terminal"]
        before = p.sent[:at]
        found = re.findall(rb"\x1b\[([0-9;]*)m", before)
        now = found[-1].decode() if found else ""
        now = now[2:] if now.startswith("0;") else now  # from the reset
        problems = [] if now == rendition else \
            [f"{text!r} came in the rendition {now!r}, not {rendition!r}"]
        if cursor_shown is not None and p.cursor_shown(at) != cursor_shown:
            problems.append(f"the cursor was {'shown' if p.cursor_shown(at) else 'hidden'}"
                            f" when {text!r} came")
        return problems
    return check


def logged(p, answers):
    log = p.scratch_files.get("log", b"")
    problems = [] if log == b"log line\nlog again\n" else [f"the log holds {log!r}"]
    if b"log line" in p.sent:
        problems.append("the log's lines reached the terminal")
    return problems


def left_exactly(keys):
    def check(p, answers):
        wanted = keys.replace(b"\x16", b"").hex()
        if p.left == wanted:
            return []
        got = bytes.fromhex(p.left)
        return [f"the shell's next read got {len(got)} bytes, {got[:40]!r}..., not the"
                f" {len(wanted) // 2} typed ahead"]
    return check


def given_back_between(p, answers):
    """Between "first" and "again" the default rendition and a visible
    cursor reached the terminal."""
    first, again = p.sent.find(b"first"), p.sent.find(b"again")
    between = p.sent[first:again] if 0 <= first < again else b""
    if b"\x1b[0m" not in between and b"\x1b[m" not in between:
        return ["no default rendition came between the drawings"]
    if b"\x1b[?25h" not in between:
        return ["the cursor was not shown between the drawings"]
    shown_at = p.sent.rfind(b"\x1b[?25h", first, again)
    return [] if b"\x1b[?25l" in p.sent[shown_at:] else \
        ["the second drawing did not hide the cursor again"]


def never_sent(text):
    return lambda p, answers: [f"{text!r} reached the terminal"] if text in p.sent else []


def sent_text(wanted):
    def check(p, answers):
        problems = [] if wanted in p.sent else [f"{wanted!r} never reached the terminal"]
        if wanted.isascii() or b"\xdb" in wanted:
            c1 = [b for b in p.sent if 0x80 <= b <= 0x9F]
            if c1:
                problems.append(f"the C1 bytes {bytes(c1)!r} reached an 8-bit terminal")
        return problems
    return check


def programs_settings(played):
    """The settings that the program set: its report's first line."""
    return played.report.split("\n")[0]


LATIN_1 = "en_US.ISO-8859-1"
locales = tempfile.mkdtemp(prefix="hosts-locales-")
atexit.register(shutil.rmtree, locales, True)


BYTE_ORDER = ["--little-endian"]  # the programs'; main() reads it from the library


def latin_1_locale(scratch):
    """A Latin-1 locale of the run's own, made once, in the programs' byte
    order. glibc's newlocale() keeps the folders of LOCPATH in memory that
    it never frees: that leak is the C library's, and LeakSanitizer is told
    so."""
    if not os.path.isdir(os.path.join(locales, LATIN_1)):
        subprocess.run(["localedef", *BYTE_ORDER, "-i", "en_US", "-f", "ISO-8859-1",
                        os.path.join(locales, LATIN_1)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(locales, "leaks"), "w") as f:
            f.write("leak:argz_add_sep\n")  # or __argz_add_sep, by the C library's own symbols


def keys_in(name, typed, narrow, wide):
    """A row of the shape keys: typed, the bytes of the locale's encoding,
    then Enter, at each of the two reads; narrow and wide, what each
    reads, in hexadecimal. Nothing of the keys is left for the shell."""
    keys = [(("PIN:", 0.5), typed + b"\r"), (("Wide:", 0.5), typed + b"\r")]
    return ("keys", "", keys, "", [report_is(narrow), report_is(wide, line=1)],
            {"env": matrix.environment(locales, name),
             "setup": lambda scratch: matrix.make(locales, name, BYTE_ORDER[0]),
             "emulated": "a cross compiler's libraries have no gconv modules for these codesets"})


TERMINATED = 128 + 15  # the shell's status of a program ended by SIGTERM
SCRIPT = b"".join(b"echo typed ahead, line %02d, before the program asks ......\n" % i
                  for i in range(50)) + b"\x16\x03\x16\x04tail"
PIN = [(("PIN: ", 1.5), b"1234\r")]  # typed 1.5 s after the prompt

# shape, arguments after REPORT, keys, the shell's next read, checks,
# options (guest.run's, and "raced").
ROWS = [
    ("unload", "{library}", [], "", [report_is("after the stop"), shows(b"plugin ")], {}),
    ("twice", "{library} static", [], "", [shows(b"host ")], {"status": TERMINATED}),
    ("twice", "{library} loaded", [], "", [shows(b"plugin ")], {"status": TERMINATED}),
    # Each copy's handler passes the signal on to the other's once: a copy
    # that stood in front of the other's again would call itself through it.
    ("twice_stopped", "{library}", [], "", [shows(b"again ")], {"status": TERMINATED}),
    ("early", "", [], "", [report_is("12"), shows(b"early ")], {}),
    # The parent's "after" lands on its own "parent ", as the played
    # terminal reports the cursor at column 1: "aft" is sent whole.
    ("fork_draws", "", [], "", [look_at(b"aft", "91", False)], {"tsan": True}),
    ("alarm_fork", "", [], "", [report_is("forked")], {"raced": True}),
    # ThreadSanitizer's own fork() waits for its locks, so a fork from a
    # handler hangs under it.
    ("handler_forks", "", [], "", [shows(b"drawing"), report_is("done")],
     {"raced": True, "no_tsan": True,
      "emulated": "qemu-user's fork() from a signal handler can wait for its own lock"}),
    ("alarm_threads", "", [], "", [shows(b"threads")], {"raced": True, "tsan": True}),
    ("stderr_closed", "{scratch}/log 2>&-", [], "",
     [report_is("standard error still closed"), logged, shows(b"second ")], {}),
    # LeakSanitizer, where it is built in, needs a descriptor at the exit.
    ("no_fds", "exit", [], "", [report_is("every descriptor taken")],
     {"env": {"ASAN_OPTIONS": "detect_leaks=0"}}),
    ("no_fds", "term", [], "", [report_is("every descriptor taken")],
     {"status": TERMINATED}),
    ("typed_ahead", "", [(0.2, SCRIPT)], "", [left_exactly(SCRIPT), requests_are(0),
                                              shows(b"drawn")], {"own_left": True}),
    # Standard error moves the terminal's cursor while standard output goes
    # to a file: each row is asked for again, of a terminal that answers.
    ("stderr_rows", ">{scratch}/out", [], "",
     [report_is(lambda a: "24 24 24" if a == "never" else "5 5 5"),
      lambda p, a: requests_are(1 if a == "never" else 3)(p, a)], {}),
    ("size", "", [], "", [report_is(lambda a: "0 0 1")], {"size": (40000, 24)}),
    ("size", "", [], "", [report_is(lambda a: "0 0 1")], {"size": (80, 40000)}),
    ("size", "", [], "", [report_is(lambda a: f"255 24 {24 if a == 'never' else 5}")],
     {"size": (32767, 24)}),
    ("text", "", [], "", [sent_text(b"?2J caf?")], {"env": {"LANG": "C"}}),
    ("text", "", [], "", [sent_text(b"\xdb2J caf\xe9")],
     {"env": {"LANG": LATIN_1, "LOCPATH": locales,
              "LSAN_OPTIONS": f"suppressions={os.path.join(locales, 'leaks')}"},
      "setup": latin_1_locale,
      "emulated": "a cross compiler's libraries have no gconv modules for 8-bit codesets"}),
    # Keys in the locale's own encoding: one key a character, the narrow
    # read its byte in the narrow set ('?' where it has none), the wide read
    # its UTF-16 units. Two Cyrillic keys stay two, two passwords stay
    # apart, and a trail byte that is ASCII (BIG5's 0x5C) is no key of its
    # own; bytes that form no character read as U+FFFD.
    keys_in("ru_RU.KOI8-R", "пароль".encode("koi8_r"), "D0C1D2CFCCD8",
            "043F04300440043E043B044C"),
    keys_in("ru_RU.KOI8-R", "привет".encode("koi8_r"), "D0D2C9D7C5D4",
            "043F04400438043204350442"),
    keys_in("ru_RU.CP1251", "дё".encode("cp1251"), "E4B8", "04340451"),
    keys_in("ru_RU.CP1251", b"a\x98b", "613F62", "0061FFFD0062"),  # 0x98: none in CP1251
    keys_in("de_DE.ISO-8859-15", "Käse€".encode("iso8859_15"), "4BE47365A4",
            "004B00E40073006520AC"),
    keys_in("en_US.ISO-8859-1", "Käse".encode("latin_1"), "4BE47365", "004B00E400730065"),
    keys_in("ja_JP.EUC-JP", "日本".encode("euc_jp"), "3F3F", "65E5672C"),
    keys_in("zh_TW.BIG5", "許功蓋餐飯".encode("big5"), "3F3F3F3F3F",
            "8A31529F84CB991098EF"),
    # A lead byte that Enter breaks: one U+FFFD, and Enter ends the read.
    keys_in("zh_TW.BIG5", b"x\xa5", "783F", "0078FFFD"),
    # Four bytes for a character beyond the BMP: its two surrogates.
    keys_in("zh_CN.GB18030", "中文\U00020000".encode("gb18030"), "3F3F3F",
            "4E2D6587D840DC00"),
    keys_in("ko_KR.EUC-KR", "한국".encode("euc_kr"), "3F3F", "D55CAD6D"),
    # GB18030 still waits after 81 30; Enter ends the character and the read.
    keys_in("zh_CN.GB18030", b"a\x81\x30", "613F", "0061FFFD"),
    # SJIS's table has the yen sign and the overline at 0x5C and 0x7E; its
    # users type the backslash and the tilde there.
    keys_in("ja_JP.SJIS", b"p\\~q", "705C7E71", "0070005C007E0071"),
    # The program's change during the read stays: the read's end sets its
    # mode over it, and what that found is given back at the exit; a signal
    # gives nothing back over it.
    ("settings", "exit", PIN, "", [report_is("1234 kept", line=1)],
     {"settings": programs_settings}),
    ("settings", "term", [], "", [], {"status": TERMINATED, "settings": programs_settings}),
    # The group that the library saw is looked at again where another has
    # the foreground.
    ("own_group", "", [], "", [report_is("moved back"), shows(b"apart "), shows(b"back")], {}),
    # A child of fork() in a group of its own is in the background: it
    # neither draws nor sets the terminal's settings, which would stop it.
    ("fork_group", "", [], "", [report_is("apart"), shows(b"parent "), never_sent(b"child ")],
     {}),
    # The child's own output moves the cursor: its count, not its parent's,
    # has it asked again.
    ("fork_output", "", [], "",
     [shows(b"X"), lambda p, a: requests_are(1 if a == "never" else 2)(p, a)], {}),
    # The end waits for the thread's request, whose answers it takes: none
    # reaches the shell's next read.
    ("exit_in_ask", "", [], "", [shows(b"asking ")], {}),
    # Given back, then taken again by the next drawing: its text in its
    # colour with the cursor hidden, and the default look between.
    ("given_back", "", [], "", [look_at(b"again", "91", None), given_back_between], {}),
    # A descriptor that the program opened again as another file, at the
    # kept terminal's number, stays open when the terminal is let go.
    ("reopened", "", [], "", [report_is("still open")], {}),
]


def main():
    answers, hosts, library = sys.argv[1:4]
    with open(library, "rb") as f:
        elf = f.read(6)  # EI_DATA: 2 for big-endian
    if len(elf) == 6 and elf[5] == 2:
        BYTE_ORDER[:] = ["--big-endian"]
    rows = [row + (hosts, "") for row in ROWS]
    if sys.argv[4:5] == ["--tsan"]:
        rows += [row[:4] + (row[4] + [no_race], row[5], sys.argv[5], " (ThreadSanitizer)")
                 for row in ROWS if row[5].get("tsan")]
    failed = 0
    for shape, arguments, keys, left, checks, options, program, built in rows:
        raced = options.get("raced")
        runs = 1
        if raced and answers == "once" and not built:
            runs = RACED if raced is True else raced
        name = f"{shape} {arguments.replace('{library} ', '').replace('{library}', '')}".strip()
        if "size" in options:
            name += " %dx%d" % options["size"]
        if "LANG" in options.get("env", {}):
            name += " " + options["env"]["LANG"]
        if shape == "keys":
            name += " " + keys[0][1][:-1].hex()
        name += built
        if EMULATED and "emulated" in options:
            print(f"{name}: left out under qemu-user: {options['emulated']}")
            continue
        command = arguments.replace("{library}", library)
        failed += run_repeatedly(name, runs, lambda: run(shape, command, keys, None, left,
                                                         checks, answers, program, options))
    if failed:
        print(f"{failed} shape(s) failed under {answers}")
        sys.exit(1)


if __name__ == "__main__":
    main()
