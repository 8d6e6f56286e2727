#!/usr/bin/env python3
"""The README's commands, as it gives them and in its order, in a fresh copy
of the tree: each step's command must stand in the README word for word, and
the steps in the order in which the README gives them. PREFIX stands for a
scratch folder, ARCH for i386. The programs that wait for keys run with
TERM=dumb, where there is no console and a hidden read gives the empty
string at once.

Left out, each for its reason:
  ./scripts/test                this run is one;
  sudo apt install, apt remove  they change the machine;
  ./scripts/run --windows, cmake/wine, ./scripts/release zip
                                Wine and the release archives have checks of
                                their own (run_windows, consumer_zip);
  build/native-run/tour         it waits for a PIN in its pop-up.

usage: readme.py TREE
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from tracked import copy_tracked  # noqa: E402
IN_PTY = os.path.join(os.path.dirname(os.path.dirname(HERE)), "cmake", "in-pty")

# (the command as the README gives it, the words that stand for its
# placeholders, how it runs: "pty" on an 80 x 25 pseudo-terminal, "dumb"
# with TERM=dumb, "shell" as it is; a check of what it printed, or None)
STEPS = [
    ("./scripts/run", {}, "pty", lambda out: re.search(r"\d+:\d\d:\d\d\.\d{3}", out)),
    ("./scripts/release deb", {}, "shell", lambda out: "dist/console-uptime_1.1_" in out),
    ("./scripts/release deb --arch ARCH", {"ARCH": "i386"}, "shell",
     lambda out: "dist/libconsole-dev_1.1_i386.deb" in out),
    ("cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF", {}, "shell", None),
    ("cmake --build build", {}, "shell", None),
    ("cmake --install build --prefix PREFIX", {}, "shell", None),
    ("build/native-run/console-uptime; echo", {}, "pty",
     lambda out: re.search(r"hours\s*[0-9A-F]{8}", out)),
    ("console-uptime --help", {"console-uptime": "build/native-run/console-uptime"}, "shell",
     lambda out: out.startswith("usage: console-uptime")),
    ("cmake --build build/native-run --target console_tour", {}, "shell", None),
    ("cc hello.c $(pkg-config --cflags --libs console)", {}, "shell", None),
    ("./a.out", {}, "dumb", lambda out: out == "0 keys\n"),
    ("xargs rm -f < build/install_manifest.txt", {}, "shell", None),
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tree = os.path.abspath(sys.argv[1])
    with open(os.path.join(tree, "README.md")) as f:
        readme = f.read()
    at = 0
    for command, _, _, _ in STEPS:
        found = readme.find(command, at)
        if found < 0:
            fail(f"the README does not give {command!r} after the step before it"
                 + (" (it gives it before)" if command in readme else ""))
        at = found + len(command)
    # hello.c as the README's block holds it.
    hello = re.search(r"```c\n(/\* hello\.c:.*?)```", readme, re.S)
    if hello is None:
        fail("the README has no block of hello.c")
    with tempfile.TemporaryDirectory() as scratch:
        work, prefix = os.path.join(scratch, "tree"), os.path.join(scratch, "prefix")
        copy_tracked(tree, work)
        with open(os.path.join(work, "hello.c"), "w") as f:
            f.write(hello.group(1))
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"),
                   LD_LIBRARY_PATH=os.path.join(prefix, "lib"))
        for command, words, how, check in STEPS:
            line = command.replace("PREFIX", prefix)
            for word, meaning in words.items():
                line = line.replace(word, meaning)
            if how == "pty":
                argv = [IN_PTY, "80", "25", "sh", "-c", line]
            else:
                argv = ["sh", "-c", line]
            run_env = dict(env, TERM="dumb") if how == "dumb" else env
            result = subprocess.run(argv, cwd=work, env=run_env, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL)
            output = result.stdout
            if result.returncode != 0 or (check is not None and not check(output)):
                fail(f"{command!r} ({line}) gave exit status {result.returncode}:\n"
                     f"{output[-2000:]}{result.stderr[-2000:]}")
            print(f"ok: {command}")
        left = [os.path.join(folder, name) for folder, _, names in os.walk(prefix)
                for name in names]
        if left:
            fail(f"after the uninstall the prefix still holds {left[:5]}")
        print("ok: the uninstall left no file in the prefix")


if __name__ == "__main__":
    main()
