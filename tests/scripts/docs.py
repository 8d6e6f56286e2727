#!/usr/bin/env python3
"""Everything that the README and the pages of docs/ name exists: every path
of the tree, every script (and it can be run), every manual page, every
CMake target built with --target or linked as console::NAME, and every test
that they call a test.

usage: docs.py BUILD

BUILD is a configured build of the host, whose targets and tests are the
ones named. Paths under build/, dist/ and PREFIX are made by builds and
are not looked for.
"""
import glob
import os
import re
import subprocess
import sys

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOP_FOLDERS = ("scripts", "tests", "docs", "cmake", "console", "platform", "uptime",
               "examples", ".ci")


def pages():
    """The README and docs/'s pages; not the README that installs with the
    library, whose paths are the installed tree's."""
    return [os.path.join(TREE, "README.md")] + sorted(
        p for p in glob.glob(os.path.join(TREE, "docs", "*.md"))
        if not p.endswith("package-readme.md"))


def manual_pages():
    """The pages that the build installs: docs/man's files and the links to
    them that cmake/install.cmake makes."""
    found = {os.path.basename(p) for p in glob.glob(os.path.join(TREE, "docs", "man", "*.[0-9]"))}
    with open(os.path.join(TREE, "cmake", "install.cmake")) as f:
        found |= set(re.findall(r"\b(\w+\.\d):\w+\.\d", f.read()))
    return found


def names_in(text):
    """The code spans and link targets of a Markdown page, and its indented
    command lines."""
    spans = re.findall(r"`([^`\n]+)`", text) + re.findall(r"\]\(([^)#]+)\)", text)
    commands = re.findall(r"^ {4,}(\S.*)$", text, re.M)
    return spans, commands


def paths_in(words):
    for word in words:
        word = word.strip(".,;:()").removeprefix("./")
        if "/" in word and word.split("/")[0] in TOP_FOLDERS and "<" not in word and \
                "*" not in word:
            yield word


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    tests = set(subprocess.run(["ctest", "-N", "--test-dir", build], capture_output=True,
                               text=True, check=True).stdout.split())
    targets = set(re.findall(r"^\.\.\. (\S+)", subprocess.run(
        ["cmake", "--build", build, "--target", "help"], capture_output=True, text=True,
        check=True).stdout, re.M))
    with open(os.path.join(TREE, "CMakeLists.txt")) as f:
        exported = set(re.findall(r"add_library\((console::\w+) ALIAS", f.read()))
    man = manual_pages()
    wrong, counts = [], {"paths": 0, "scripts": 0, "manual pages": 0, "targets": 0, "tests": 0}
    for page in pages():
        name = os.path.relpath(page, TREE)
        with open(page) as f:
            text = f.read()
        spans, commands = names_in(text)
        words = [w for span in spans + commands for w in span.split()]
        for path in set(paths_in(words)):
            counts["paths"] += 1
            full = os.path.join(TREE, path)
            if not os.path.exists(full):
                wrong.append(f"{name}: no {path}")
            elif path.startswith("scripts/") and path.count("/") == 1:
                counts["scripts"] += 1
                if not os.access(full, os.X_OK):
                    wrong.append(f"{name}: {path} cannot be run")
        for page_name, section in set(re.findall(r"\b(\w[\w-]*)\((\d)\)", text)) | {
                (m[1], m[0] or None) for m in re.findall(r"\bman (?:(\d) )?([a-z_][\w-]*)", text)
                if m[1] not in ("-l",)}:
            counts["manual pages"] += 1
            if not any(p == f"{page_name}.{section}" or (section is None and
                       p.startswith(page_name + ".")) for p in man):
                wrong.append(f"{name}: no manual page {page_name}"
                             + (f"({section})" if section else ""))
        for target in set(re.findall(r"--target (\w+)", text)):
            counts["targets"] += 1
            if target not in targets:
                wrong.append(f"{name}: no target {target}")
        for target in set(re.findall(r"\bconsole::\w+", text)):
            counts["targets"] += 1
            if target not in exported:
                wrong.append(f"{name}: no target {target}")
        named_tests = set(re.findall(r"`([a-z][a-z0-9_]*\*?)` test\b", text)) | set(
            re.findall(r"\btests? `([a-z][a-z0-9_]*\*?)`", text))
        for test in named_tests:
            counts["tests"] += 1
            if not any(t == test or (test.endswith("*") and t.startswith(test[:-1]))
                       for t in tests):
                wrong.append(f"{name}: no test {test}")
    print(", ".join(f"{n} {what}" for what, n in counts.items()) + f" named in {len(pages())}"
          " pages")
    for line in wrong:
        print("FAIL: " + line)
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
