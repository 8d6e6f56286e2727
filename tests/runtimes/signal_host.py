"""The library from Python's ctypes, as a Python program of its users
would call it, for signals.py.

usage: signal_host.py LIBRARY MODE SCRATCH

It draws in colour with the cursor hidden, writes SCRATCH/ready, then:
  interrupt  waits, for a Ctrl+C that no code catches;
  term       waits, for a SIGTERM, which Python leaves to the default;
  term_read  waits in a hidden read, for a SIGTERM;
  curses     starts curses and ends it (initscr, endwin), draws again,
             and waits for a Ctrl+C that no code catches;
  curses_first  starts curses (initscr), whose handlers stand before the
             library's first call, then draws, and waits;
  caught     waits for a Ctrl+C, catches the KeyboardInterrupt, writes
             SCRATCH/caught, writes once more with the library, then
             SCRATCH/again, and waits for a SIGTERM;
  return     returns from the script;
  exit       calls sys.exit(3);
  raise      raises an exception that no code catches."""
import ctypes
import os
import sys
import time

library, mode, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
console = ctypes.CDLL(library)
console.con_read_hidden.restype = ctypes.c_char_p
console.con_read_hidden.argtypes = [ctypes.c_char_p]
console.con_write_string.argtypes = [ctypes.c_char_p]


def draw(text):
    console.con_set_foreground(15)
    console.con_set_background(1)
    console.con_set_cursor_shape(0)
    console.con_write_string(text)


def ready():
    with open(os.path.join(scratch, "ready.part"), "w") as f:
        f.write(f"{os.getpid()}\n")
    os.replace(os.path.join(scratch, "ready.part"), os.path.join(scratch, "ready"))


if mode == "curses_first":
    import curses
    curses.initscr()
draw(b"drawn from Python ")
if mode == "curses":
    import curses
    curses.initscr()
    curses.endwin()
    draw(b"after curses ")
if mode == "term_read":
    ready()
    console.con_read_hidden(b"PIN: ")
elif mode == "return":
    ready()
elif mode == "exit":
    ready()
    sys.exit(3)
elif mode == "raise":
    ready()
    raise RuntimeError("an uncaught exception")
elif mode == "caught":
    ready()
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        open(os.path.join(scratch, "caught"), "w").close()
    console.con_write_string(b"again ")
    open(os.path.join(scratch, "again"), "w").close()
    while True:
        time.sleep(1)
else:
    ready()
    while True:
        time.sleep(1)
