#!/usr/bin/env python3
"""The table of planted faults against the tree: every fault of
tests/plants/faults.py names a file that exists, holds the text to change
exactly once in it, and changes it to other text, so that scripts/plant
plants each one. A fault whose text the code no longer holds is never
planted, and the behaviour that it names goes unchecked.

usage: faults_table.py [ROOT]

  ROOT  the tree whose files the faults change; the one that holds this
        script unless given
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def problems(faults, root):
    """The faults that cannot be planted in the tree at root, each with
    why, in the table's order."""
    found = []
    names = set()
    for fault in faults:
        if len(fault) not in (4, 5) or not all(isinstance(part, str) for part in fault):
            found.append((repr(fault)[:60], "is not a name, file, text, faulty text and preset"))
            continue
        name, path, old, new = fault[:4]
        if name in names:
            found.append((name, "shares its name with another fault"))
        names.add(name)
        file = os.path.join(root, path)
        if not os.path.isfile(file):
            found.append((name, f"{path} does not exist"))
            continue
        with open(file, encoding="utf-8") as f:
            count = f.read().count(old) if old else 0
        if count != 1:
            found.append((name, f"its text is in {path} {count} times, not once"))
        if old == new:
            found.append((name, "its faulty text is the text as it stands"))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", ".."))
    sys.path.insert(0, os.path.join(root, "tests", "plants"))
    from faults import FAULTS

    found = problems(FAULTS, root)
    for name, why in found:
        print(f"FAIL: {name}: {why}")
    if found:
        print(f"{len(found)} problems in {len(FAULTS)} faults")
        sys.exit(1)
    print(f"ok: each of the {len(FAULTS)} faults can be planted")


if __name__ == "__main__":
    main()
