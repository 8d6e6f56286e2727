#!/usr/bin/env python3
"""Every manual page's SYNOPSIS compiles as it is written: the build is
installed into a folder that stands in for /usr, and for each page a C file
includes the headers that its SYNOPSIS names and declares each function as
the page gives it, which the compiler holds to the header's own
declaration. No flag but the prefix's include folder, as for a program
built against the Debian packages.

usage: synopses.py BUILD COMPILER
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def synopsis(page):
    """The headers and the declarations of a page's SYNOPSIS."""
    with open(page) as f:
        text = f.read()
    section = text.split(".Sh SYNOPSIS", 1)[1].split("\n.Sh ", 1)[0]
    headers, declarations, kind = [], [], None
    for line in section.split("\n"):
        if line.startswith(".In "):
            headers.append(line.split()[1])
        elif line.startswith(".Ft "):
            kind = line[4:].strip().strip('"')
        elif line.startswith(".Fn ") and kind:
            words = shlex.split(line[4:])
            arguments = ", ".join(words[1:]) or "void"
            declarations.append(f"{kind} {words[0]}({arguments});")
            kind = None
    return headers, declarations


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, compiler = sys.argv[1:]
    failures = declared = 0
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True)
        for page in sorted(glob.glob(os.path.join(TREE, "docs", "man", "*.3"))):
            headers, declarations = synopsis(page)
            source = os.path.join(prefix, "synopsis.c")
            with open(source, "w") as f:
                f.write("".join(f"#include <{h}>\n" for h in headers))
                f.write("\n".join(declarations) + "\n")
            result = subprocess.run([compiler, "-std=c11", "-Wall", "-Werror", "-c", source,
                                     "-I", os.path.join(prefix, "include"), "-o", os.devnull],
                                    capture_output=True, text=True)
            name = os.path.basename(page)
            declared += len(declarations)
            print(f"{name}: {', '.join(headers)}; {len(declarations)} functions: "
                  + ("compiles" if result.returncode == 0 else "fails"))
            if result.returncode != 0 or not headers:
                print(result.stderr.strip())
                failures += 1
    print(f"{declared} functions declared by the pages")
    if failures:
        print(f"FAIL: {failures} pages' SYNOPSIS do not compile as written")
        sys.exit(1)


if __name__ == "__main__":
    main()
