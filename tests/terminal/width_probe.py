#!/usr/bin/env python3
"""Run in a terminal: for each unit of LIST (hexadecimal, one a line), how
many cells the terminal's cursor moves when it is written at a row's start,
asked in batches with the cursor report and narrowed down where a batch
moves it otherwise. Writes the units that do not move it one cell to
REPORT, one a line with the cells moved, then "end". With CELLS, the
units that do not move it that many cells.

usage: width_probe.py LIST REPORT [CELLS]"""
import os
import re
import sys
import termios
import tty

BATCH = 64


def moved(fd, units):
    os.write(fd, ("\r\x1b[K" + "".join(chr(u) for u in units) + "\x1b[6n").encode())
    answer = b""
    while not answer.endswith(b"R"):
        answer += os.read(fd, 32)
    row, column = map(int, re.search(rb"\[(\d+);(\d+)R", answer).groups())
    return column - 1


def main():
    with open(sys.argv[1]) as f:
        units = [int(line, 16) for line in f if line.strip()]
    cells = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    wrong = []
    try:
        pending = [units[i:i + BATCH] for i in range(0, len(units), BATCH)]
        while pending:
            batch = pending.pop()
            if moved(fd, batch) == cells * len(batch):
                continue
            if len(batch) == 1:
                wrong.append((batch[0], moved(fd, batch)))
            else:
                half = len(batch) // 2
                pending += [batch[:half], batch[half:]]
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    with open(sys.argv[2], "w") as f:
        for unit, cells in sorted(wrong):
            f.write(f"{unit:04X} {cells}\n")
        f.write(f"checked {len(units)}\nend\n")


if __name__ == "__main__":
    main()
