#!/usr/bin/env python3
"""A pseudo-terminal between the terminal it runs in and a program, as a
slow link would stand between them: the program gets a terminal of its
own, of the outer one's size, and every byte takes the given delay in each
direction.

usage: pty_proxy.py [--delay SECONDS] [--silent] [--no-attributes]
                    [--no-cursor] [--no-save] [--answer-delay SECONDS]
                    [--attributes-delay SECONDS] [--split-answers]
                    [--count FILE] [--bytes FILE]
                    [--log FILE] -- PROGRAM [ARGUMENT...]

  --delay SECONDS  each direction's delay (default 0)
  --silent         the program's requests for the cursor and for the device
                   attributes (CSI 6 n, CSI c) never reach the terminal, as
                   on a line whose far end is no terminal emulator
  --no-attributes  only the request for the device attributes never reaches
                   the terminal, which then answers the cursor's alone
  --no-cursor      only the request for the cursor never reaches the
                   terminal, which then answers the device attributes alone,
                   as one that cannot report its cursor does
  --no-save        the program's ESC 7 and ESC 8 (DECSC, DECRC) never reach
                   the terminal, as on one that cannot save its cursor
  --answer-delay SECONDS  the terminal's answers to those requests take
                   that much longer than the keys on their way back
  --attributes-delay SECONDS  the answer of the device attributes alone
                   takes that much longer, after the cursor's report
  --split-answers  each answer of the terminal reaches the program in two
                   parts, the second 50 ms after the first, as a slow link
                   may cut it
  --count FILE     writes there how many cursor requests the program sent
  --bytes FILE     writes there how many bytes the program sent before each
                   key typed to it, one count a line, and last what it sent
                   after the last key
  --log FILE       writes there every byte that the program sent

The proxy's own terminal is put in raw mode for the program's length, so
that keys and answers pass as bytes; its settings are given back at the
end. The exit status is the program's.
"""
import argparse
import fcntl
import heapq
import os
import pty
import re
import select
import struct
import sys
import termios
import time
import tty

CURSOR_REQUEST = b"\x1b[6n"
REQUESTS = re.compile(rb"\x1b\[6n|\x1b\[0?c")
ATTRIBUTE_REQUESTS = re.compile(rb"\x1b\[0?c")
SAVE_AND_RESTORE = re.compile(rb"\x1b[78]")
ANSWERS = re.compile(rb"(\x1b\[\d+;\d+R|\x1b\[\?[\d;]*c)")
WHOLE_REQUESTS = (b"\x1b[6n", b"\x1b[c", b"\x1b[0c")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--no-attributes", action="store_true")
    parser.add_argument("--no-cursor", action="store_true")
    parser.add_argument("--no-save", action="store_true")
    parser.add_argument("--answer-delay", type=float, default=0.0)
    parser.add_argument("--attributes-delay", type=float, default=0.0)
    parser.add_argument("--split-answers", action="store_true")
    parser.add_argument("--count")
    parser.add_argument("--bytes")
    parser.add_argument("--log")
    parser.add_argument("program", nargs="+")
    options = parser.parse_args()

    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(options.program[0], options.program)

    saved = termios.tcgetattr(0)
    tty.setraw(0)
    # Bytes in flight: (time due, sequence, descriptor, bytes).
    due, sequence, requests, pending = [], 0, 0, b""
    sent, sent_per_key = 0, []
    last_to_program = 0.0  # when the last piece for the program is due
    log = open(options.log, "wb") if options.log else None
    try:
        while True:
            now = time.monotonic()
            while due and due[0][0] <= now:
                _, _, target, data = heapq.heappop(due)
                os.write(target, data)
            wait = max(0.0, due[0][0] - now) if due else None
            ready, _, _ = select.select([0, master], [], [], wait)
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if not data:
                    break
                sent += len(data)
                if log:
                    log.write(data)
                # Requests are counted, and held back when silent, whole
                # even when split across two reads.
                data = pending + data
                cut = data.rfind(b"\x1b")
                tail = data[cut:] if cut >= 0 else b""
                if tail and any(r.startswith(tail) and r != tail for r in WHOLE_REQUESTS):
                    pending, data = tail, data[:cut]
                else:
                    pending = b""
                requests += data.count(CURSOR_REQUEST)
                if options.silent:
                    data = REQUESTS.sub(b"", data)
                elif options.no_attributes:
                    data = ATTRIBUTE_REQUESTS.sub(b"", data)
                elif options.no_cursor:
                    data = data.replace(CURSOR_REQUEST, b"")
                if options.no_save:  # a lone ESC at the end is always held back
                    data = SAVE_AND_RESTORE.sub(b"", data)
                sequence += 1
                heapq.heappush(due, (time.monotonic() + options.delay, sequence, 1, data))
            if 0 in ready:
                data = os.read(0, 4096)
                if data:
                    sent_per_key.append(sent)
                    sent = 0
                    cuts = 0  # the pauses so far in this input, in order
                    for part in filter(None, ANSWERS.split(data)):
                        answer = ANSWERS.fullmatch(part) is not None
                        late = options.answer_delay if answer else 0.0
                        if answer and part.endswith(b"c"):
                            late += options.attributes_delay
                        pieces = [part]
                        if answer and options.split_answers:
                            pieces = [part[:len(part) // 2], part[len(part) // 2:]]
                        for n, piece in enumerate(pieces):
                            cuts += n
                            when = time.monotonic() + options.delay + late + 0.05 * cuts
                            if options.split_answers:
                                # Never before what came earlier, which may
                                # still be held back by its own cut.
                                when = max(when, last_to_program)
                                last_to_program = when
                            sequence += 1
                            heapq.heappush(due, (when, sequence, master, piece))
        for _, _, target, data in sorted(due):
            if target == 1:
                os.write(1, data)
        if pending:
            os.write(1, pending)
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    if log:
        log.close()
    if options.bytes:
        with open(options.bytes, "w") as f:
            f.writelines(f"{n}\n" for n in sent_per_key + [sent])
    if options.count:
        with open(options.count, "w") as f:
            f.write(f"{requests}\n")
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
