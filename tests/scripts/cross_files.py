#!/usr/bin/env python3
"""A program of a cross build runs on the sysroot's loader and libraries
alone, whatever the build machine has installed of that architecture:
under strace, every file of the architecture's machine code that the run
opens (the loader, the C library, libstdc++, the gconv converters) is the
sysroot's or the build's, and the loader reads no cache but the build's own
empty one (the build machine's /etc/ld.so.cache names its own libraries of
the architecture, another build of the C library, where it has them).

usage: cross_files.py SYSROOT BUILD COMMAND...

COMMAND is the program as the tests start it: through its script under
qemu-user (tests/emulated/), or itself where the build machine runs it.
"""
import os
import re
import subprocess
import sys
import tempfile

OPENED = re.compile(r'^\d+\s+(?:open|openat|openat2)\((?:[^,]+, )?"((?:[^"\\]|\\.)*)".*\) = \d+')


def machine(path):
    """The ELF machine of the file, or None for a file of another kind."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return None
    if len(head) < 20 or head[:4] != b"\x7fELF":
        return None
    return int.from_bytes(head[18:20], "little" if head[5] == 1 else "big")


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sysroot, build = (os.path.realpath(folder) for folder in sys.argv[1:3])
    command = sys.argv[3:]
    target = machine(os.path.join(sysroot, "lib", "libc.so.6"))
    if target is None:
        sys.exit(f"FAIL: no C library in {sysroot}/lib")
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "strace.log")
        result = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                                 "trace=open,openat,openat2", *command],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        sys.exit(f"FAIL: {' '.join(command)} exited with {result.returncode}")
    opened = [match.group(1) for match in map(OPENED.match, lines) if match]
    # What the build machine's own programs open before the program's first
    # file is theirs: the script's shell and qemu-user read the build
    # machine's cache for their own libraries.
    host = machine(sys.executable)
    first = next((i for i, name in enumerate(opened) if machine(name) == target), 0)
    if not any(machine(name) == host for name in opened[:first]):
        first = 0
    found, failures = 0, []
    for name in dict.fromkeys(opened[first:]):
        path = os.path.realpath(name)
        ours = inside(path, sysroot) or inside(path, build)
        if machine(path) == target:
            found += 1
            print(f"{'ok' if ours else 'FOREIGN'}: {name} -> {path}")
            if not ours:
                failures.append(f"{name} ({path}) is neither the sysroot's nor the build's")
        elif os.path.basename(path) == "ld.so.cache" and not inside(path, build):
            print(f"FOREIGN: {name}")
            failures.append(f"the loader read the cache {path}")
    if found == 0:
        failures.append("the run opened no file of the architecture: the trace missed it")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print(f"ok: the {found} files of the architecture that the run opened are the sysroot's"
          " or the build's, and no loader cache but the build's")


if __name__ == "__main__":
    main()
