#!/usr/bin/env python3
"""The shared library built as for a linker that takes neither a version
script nor -z defs (Apple's): the tree configured with both of the
linker's checks set to OFF, CONSOLE_LINKER_VERSION_SCRIPT and
CONSOLE_LINKER_Z_DEFS, builds libconsole.so.1, which exports the header's
functions and nothing else, by visibility alone, at no version node.

usage: linker_fallbacks.py TREE COMPILER
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import interface  # noqa: E402


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        sys.exit(f"FAIL: {' '.join(command)}: exit status {result.returncode}")
    return result.stdout


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tree, compiler = sys.argv[1:]
    with tempfile.TemporaryDirectory() as build:
        run(["cmake", "-S", tree, "-B", build, f"-DCMAKE_C_COMPILER={compiler}",
             "-DCMAKE_BUILD_TYPE=Debug", "-DCONSOLE_WARNINGS_AS_ERRORS=ON",
             "-DCONSOLE_LINKER_VERSION_SCRIPT=OFF", "-DCONSOLE_LINKER_Z_DEFS=OFF"])
        link = run(["cmake", "--build", build, "--target", "console_shared", "--parallel", "2",
                    "--verbose"])
        library = os.path.join(build, "libconsole.so.1")
        exported = [line.split()[0] for line in run(
            ["nm", "-D", "--defined-only", "--format=posix", library]).splitlines()]
        versions = run(["readelf", "--version-info", "--wide", library])
    names = {name.split("@")[0] for name in exported}
    wanted = set(interface.functions(os.path.join(tree, "console", "console.h")))
    print(f"libconsole.so.1 exports {len(names)} names")
    failures = []
    flags = [flag for flag in ("--version-script", "-z,defs") if flag in link]
    if flags:
        failures.append(f"the link gave the linker {' and '.join(flags)}")
    if names != wanted:
        failures.append(f"the exports differ from the header's functions: beyond them"
                        f" {sorted(names - wanted)}, short of them {sorted(wanted - names)}")
    if re.search(r"Version definition section", versions) or any("@" in n for n in exported):
        failures.append("the library has a version node: the version script was used")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print("ok: the header's functions and nothing else, at no version node")


if __name__ == "__main__":
    main()
