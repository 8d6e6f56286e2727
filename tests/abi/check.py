#!/usr/bin/env python3
"""Holds the shared library to the ABI of its baseline: the ABI that
programs built against an earlier release rely on.

usage: check.py LIBRARY HEADERS BASELINE
       check.py --update LIBRARY HEADERS BASELINE

LIBRARY is the build's libconsole.so.N, HEADERS the folder of its public
header, BASELINE the stored ABI (abidw's XML, of the public header's types
only). The check fails when

  - the library exports anything but the header's functions, or not all of
    them;
  - abidiff finds a change against the baseline, a function or variable
    removed or a type changed, while the SONAME is the baseline's. A new
    function is no change that breaks a program, and is let through.

When the SONAME's number has changed, programs built against the baseline
no longer load this library, so any change passes; make the baseline again
from this build with --update.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import interface  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command, allowed=(0,)):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode not in allowed:
        fail(f"{' '.join(command)}: exit status {result.returncode}\n"
             f"{result.stdout}{result.stderr}")
    return result


def dump(library, headers, output):
    # No paths and no source lines: the baseline is the same from any tree
    # and does not change when the header's comments do.
    run(["abidw", "--no-corpus-path", "--no-comp-dir-path", "--no-show-locs",
         "--headers-dir", headers, "--drop-private-types", "--exported-interfaces-only",
         "--out-file", output, library])


def soname(abi_file):
    with open(abi_file) as f:
        return re.search(r"soname='([^']*)'", f.read()).group(1)


def main():
    update = sys.argv[1:2] == ["--update"]
    arguments = sys.argv[2:] if update else sys.argv[1:]
    if len(arguments) != 3:
        sys.exit(__doc__)
    library, headers, baseline = arguments
    if update:
        dump(library, headers, baseline)
        print(f"{baseline}: the ABI of {soname(baseline)}")
        return

    exported = {line.split()[0].split("@")[0] for line in run(
        ["nm", "-D", "--defined-only", "--format=posix", library]).stdout.splitlines()}
    functions = {name for name in exported if not re.fullmatch(r"CONSOLE_\d+(\.\d+)*", name)}
    wanted = set(interface.functions(os.path.join(headers, "console.h")))
    print(f"{os.path.basename(library)} exports {len(functions)} functions"
          f" at the version nodes {', '.join(sorted(exported - functions))}")
    faults = []
    if functions != wanted:
        faults.append(f"the exports differ from the header's functions: beyond them"
                      f" {sorted(functions - wanted)}, short of them {sorted(wanted - functions)}")

    with tempfile.TemporaryDirectory() as scratch:
        current = os.path.join(scratch, "current.abi")
        dump(library, headers, current)
        # abidiff's status is a set of bits: 1 an error, 2 a wrong use, 4 a
        # change of the ABI, 8 a change that is certainly incompatible.
        result = run(["abidiff", "--no-added-syms", baseline, current], allowed=(0, 4, 8, 12))
        was, now = soname(baseline), soname(current)
    print(result.stdout.strip() or "abidiff: no change against the baseline")
    if result.returncode and was == now:
        faults.append(f"the ABI of {now} changed against its baseline; a change that programs"
                      " built against it cannot take raises the SONAME's number")
    if was != now:
        print(f"the SONAME is now {now}, the baseline's {was}: make the baseline again with"
              " --update")
    if faults:
        fail("\n".join(faults))
    print("ok")


if __name__ == "__main__":
    main()
