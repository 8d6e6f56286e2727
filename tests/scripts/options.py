#!/usr/bin/env python3
"""console-uptime's arguments: --help and --version print their text and
exit 0, any other argument is named on standard error with exit status 2,
and none of them draws: on a pseudo-terminal of 80 x 25, where the program
draws its line when it has no argument, it then sends no escape sequence
and asks the terminal nothing.

usage: options.py PROGRAM
"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import interface  # noqa: E402


def on_a_terminal(command):
    """The command on a pseudo-terminal of its own, its controlling
    terminal: everything that reached the terminal, and the exit status."""
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execvp(command[0], command)
    seen = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return seen, os.waitstatus_to_exitcode(status)


# (arguments, exit status, standard output, standard error)
CASES = [
    (["--help"], 0, r"usage: console-uptime \[--help \| --version\]\n(.+\n)+", ""),
    (["--version"], 0, rf"console-uptime {re.escape(interface.version())}\n", ""),
    (["bogus"], 2, "", r"console-uptime: unknown argument 'bogus'\nTry 'console-uptime --help'"
                      r" for more information\.\n"),
    (["-h"], 2, "", r"console-uptime: unknown argument '-h'\n.*\n"),
    (["--help", "extra"], 2, "", r"console-uptime: unknown argument 'extra'\n.*\n"),
    (["--version", "extra"], 2, "", r"console-uptime: unknown argument 'extra'\n.*\n"),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    failures = 0
    # Without arguments the program draws: the check below would see it.
    seen, _ = on_a_terminal([program])
    print(f"no argument: {len(seen)} bytes on the terminal, escape sequences among them:"
          f" {b'[' in seen and chr(27).encode() in seen}")
    if b"\x1b[" not in seen:
        print("FAIL: without arguments the program drew nothing on the terminal")
        failures += 1
    for arguments, status, out, err in CASES:
        name = " ".join(arguments)
        # Without a terminal, each output apart; then on a pseudo-terminal,
        # where both arrive together and nothing else may come.
        done = subprocess.run(["setsid", "-w", program, *arguments], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL)
        seen, code = on_a_terminal([program, *arguments])
        print(f"{name}: exit status {done.returncode}; {(done.stdout + done.stderr)!r}")
        wrong = []
        if done.returncode != status:
            wrong.append(f"exit status {done.returncode}, not {status}")
        if not re.fullmatch(out, done.stdout) or not re.fullmatch(err, done.stderr):
            wrong.append("other texts")
        if b"\x1b" in seen:
            wrong.append(f"escape sequences on a terminal: {seen[:60]!r}")
        if code != status:
            wrong.append(f"on a terminal, exit status {code}")
        if wrong:
            print(f"FAIL: {name}: " + "; ".join(wrong))
            failures += 1
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
