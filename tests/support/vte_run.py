#!/usr/bin/python3
"""Runs a command in VTE, GNOME Terminal's engine: a Vte.Terminal of the
given size in a GTK window of its own, under the X display of the caller
(Xvfb in the checks). It ends when the command ends, with the command's
exit status, and prints VTE's version first.

usage: vte_run.py COLUMNS ROWS COMMAND [ARGUMENT...]

Debian's python3-gi, gir1.2-gtk-3.0 and gir1.2-vte-2.91 hold what it needs;
it runs under Debian's own Python, which has them.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import GLib, Gtk, Vte  # noqa: E402


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    columns, rows, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    print(f"vte-{Vte.get_major_version()}.{Vte.get_minor_version()}."
          f"{Vte.get_micro_version()}", flush=True)
    window = Gtk.Window()
    terminal = Vte.Terminal()
    terminal.set_size(columns, rows)
    window.add(terminal)
    window.show_all()
    status = []

    def ended(_terminal, code):
        status.append(code)
        Gtk.main_quit()

    terminal.connect("child-exited", ended)
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, os.getcwd(), command,
                         [f"{k}={v}" for k, v in os.environ.items()] + ["TERM=xterm-256color"],
                         GLib.SpawnFlags.SEARCH_PATH, None, None, -1, None, None)
    Gtk.main()
    sys.exit(os.waitstatus_to_exitcode(status[0]) if status else 1)


if __name__ == "__main__":
    main()
