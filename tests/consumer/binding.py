#!/usr/bin/env python3
"""The shared library from a language's foreign-function interface: Python
loads libconsole.so.1 with ctypes, with no C compiler, and draws on a
screen full of other programs' text in a tmux pane.

usage: binding.py LIBRARY
       binding.py --draw LIBRARY   (what the pane runs)

The drawing goes to column 10 of row 5, writes "ctypes" in bright red
(colour 12), asks the cursor's row, and writes it at the start of row 8 in
the same colour. The check reads the pane: both texts at their places in
their colour, the other programs' text around them as it was.
"""
import ctypes
import os
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

WIDTH, HEIGHT = 80, 24
ROW, COLUMN, COLOUR = 5, 10, 12
TEXT = "ctypes"
BRIGHT_RED = "91"  # colour 12 as tmux's capture shows it


def draw(path):
    library = ctypes.CDLL(path)
    library.con_goto.argtypes = [ctypes.c_int, ctypes.c_int]
    library.con_goto.restype = None
    library.con_set_foreground.argtypes = [ctypes.c_int]
    library.con_set_foreground.restype = None
    library.con_write_string.argtypes = [ctypes.c_char_p]
    library.con_write_string.restype = None
    library.con_cursor_row.argtypes = []
    library.con_cursor_row.restype = ctypes.c_int
    library.con_goto(COLUMN, ROW)
    library.con_set_foreground(COLOUR)
    library.con_write_string(TEXT.encode())
    row = library.con_cursor_row()
    library.con_goto(1, 8)
    library.con_write_string(f"row {row}".encode())
    library.con_goto(1, 10)


def main():
    if sys.argv[1:2] == ["--draw"] and len(sys.argv) == 3:
        draw(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    from tmux import Tmux, coloured, fail, fill_command, filler_row
    library = os.path.abspath(sys.argv[1])
    command = (f"{fill_command(WIDTH, HEIGHT - 1)};"
               f" {shlex.quote(sys.executable)} {shlex.quote(os.path.abspath(__file__))}"
               f" --draw {shlex.quote(library)}; echo drawn")
    tmux = Tmux(command, WIDTH, HEIGHT)
    try:
        tmux.wait_for(lambda screen: "drawn" in screen, "the drawing's end")
        rows = coloured(tmux.run("capture-pane", "-p", "-e", "-N"))
    finally:
        tmux.close()
    texts = ["".join(c for c, _ in row) for row in rows]
    print("\n".join(texts[:10]))

    def check(row, column, text, what):
        found = rows[row - 1][column - 1:column - 1 + len(text)]
        if "".join(c for c, _ in found) != text or any(fg != BRIGHT_RED for _, fg in found):
            fail(f"{what}: row {row} reads {texts[row - 1]!r}, in {[fg for _, fg in found]}")
    check(ROW, COLUMN, TEXT, "the text")
    check(8, 1, f"row {ROW}", "the cursor's row")
    # The other programs' text stays around the drawing, before it on its
    # row and after it.
    filler = filler_row(ROW, WIDTH)
    if texts[ROW - 1][:COLUMN - 1] != filler[:COLUMN - 1] or \
            texts[ROW - 1][COLUMN - 1 + len(TEXT):WIDTH - 1] != filler[COLUMN - 1 + len(TEXT):]:
        fail(f"the row around the text reads {texts[ROW - 1]!r}")
    print(f"ctypes: con_goto, con_set_foreground, con_write_string and con_cursor_row of"
          f" {os.path.basename(library)} drew {TEXT!r} at column {COLUMN} of row {ROW} in colour"
          f" {COLOUR}, and the cursor's row read {ROW}")
    print("ok")


if __name__ == "__main__":
    main()
