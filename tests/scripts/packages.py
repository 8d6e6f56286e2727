#!/usr/bin/env python3
"""Which Debian packages ./scripts/run and ./scripts/release install, on a
machine that has some of them: each command of the table runs with
dpkg-query, dpkg, apt-get and id replaced by stubs, so that nothing is
installed, and with cmake a stub that fails, so that the command stops
after its set-up. The stubs' dpkg-query says installed for the packages of
the row's machine; apt-get writes down what it was asked to install.

usage: packages.py
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

COMPILER_AND_CMAKE = {"cmake", "make", "g++"}
MINGW = {"g++-mingw-w64-i686", "g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix"}

# (command, the machine's packages, the commands on its PATH beside the
# system's tools, the packages installed, the architectures added)
CASES = [
    (["scripts/run"], set(), set(), {"cmake", "make", "g++"}, set()),
    (["scripts/run"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"}, set(), set()),
    (["scripts/run"], {"g++"}, {"c++"}, {"cmake", "make"}, set()),
    (["scripts/run"], {"cmake", "g++"}, {"cmake", "c++"}, {"make"}, set()),
    (["scripts/run", "--windows"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     {"g++-mingw-w64-i686", "wine", "wine32:i386"}, {"i386"}),
    (["scripts/release"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     MINGW | {"llvm", "dpkg-dev", "python3"}, set()),
    (["scripts/release", "deb"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     {"dpkg-dev", "python3"}, set()),
    (["scripts/release", "deb", "--arch", "armhf"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     {"dpkg-dev", "python3", "g++-arm-linux-gnueabihf"}, {"armhf"}),
    (["scripts/release", "deb", "--arch", "s390x"], COMPILER_AND_CMAKE | {"dpkg-dev", "python3"},
     {"cmake", "c++", "make"}, {"g++-s390x-linux-gnu"}, {"s390x"}),
    (["scripts/release", "zip"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     MINGW | {"llvm"}, set()),
    (["scripts/release", "zip"], set(), set(), MINGW | {"llvm", "cmake", "make"}, set()),
]

STUBS = {
    "dpkg-query": """#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for package in $STUB_INSTALLED; do
    [ "$package" = "$3" ] && { printf installed; exit 0; }
done
exit 1
""",
    "dpkg": """#!/bin/sh
case "$1" in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) ;;
--add-architecture) echo "$2" >> "$STUB_LOG.architectures" ;;
esac
""",
    "apt-get": """#!/bin/sh
[ "$1" = install ] || exit 0
shift
for word in "$@"; do
    case "$word" in -*) ;; *) echo "$word" >> "$STUB_LOG" ;; esac
done
""",
    "id": "#!/bin/sh\necho 0\n",
    # The machine's own commands: present, and failing, so that the command
    # stops after its set-up.
    "present": "#!/bin/sh\nexit 3\n",
}


def make_stubs(folder, present):
    for name, text in STUBS.items():
        if name == "present":
            continue
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(folder, name), stat.S_IRWXU)
    for name in present:
        with open(os.path.join(folder, name), "w") as f:
            f.write(STUBS["present"])
        os.chmod(os.path.join(folder, name), stat.S_IRWXU)
    # The system's tools that the scripts use, and nothing else of it.
    for tool in ("sh", "dirname", "grep", "sed", "cat", "mktemp", "rm", "mkdir", "ls", "tr"):
        os.symlink(shutil.which(tool), os.path.join(folder, tool))


def main():
    failures = 0
    for command, machine, present, wanted, architectures in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            stubs = os.path.join(scratch, "bin")
            os.makedirs(stubs)
            make_stubs(stubs, present)
            log = os.path.join(scratch, "log")
            subprocess.run([os.path.join(TREE, command[0]), *command[1:]], cwd=scratch,
                           capture_output=True, text=True,
                           env={"PATH": stubs, "STUB_LOG": log, "HOME": scratch,
                                "STUB_INSTALLED": " ".join(sorted(machine))})
            installed = set(open(log).read().split()) if os.path.exists(log) else set()
            added = set(open(log + ".architectures").read().split()) \
                if os.path.exists(log + ".architectures") else set()
        name = " ".join(command)
        has = ", ".join(sorted(machine)) or "nothing"
        print(f"{name}, on a machine with {has}: installs"
              f" {', '.join(sorted(installed)) or 'nothing'}"
              + (f"; adds {', '.join(sorted(added))}" if added else ""))
        if installed != wanted or added != architectures:
            print(f"FAIL: {name}: wanted {', '.join(sorted(wanted)) or 'nothing'}"
                  + (f"; {', '.join(sorted(architectures))} added" if architectures else ""))
            failures += 1
    failures += not_root_without_sudo()
    failures += usage_whole()
    if failures:
        sys.exit(1)
    print("ok")


# (command, the machine's packages, the commands on its PATH, the line that
# root should run)
WITHOUT_SUDO = [
    (["scripts/run"], set(), set(), "apt-get install -y --no-install-recommends cmake make g++"),
    (["scripts/run", "--windows"], COMPILER_AND_CMAKE, {"cmake", "c++", "make"},
     "dpkg --add-architecture i386 && apt-get update; apt-get install -y --no-install-recommends"
     " g++-mingw-w64-i686 wine wine32:i386"),
]


def not_root_without_sudo():
    """A normal user with no sudo: nothing installed, the one line that root
    should run printed, and a failure."""
    failures = 0
    for command, machine, present, line in WITHOUT_SUDO:
        with tempfile.TemporaryDirectory() as scratch:
            stubs = os.path.join(scratch, "bin")
            os.makedirs(stubs)
            make_stubs(stubs, present)
            with open(os.path.join(stubs, "id"), "w") as f:
                f.write("#!/bin/sh\necho 1000\n")
            log = os.path.join(scratch, "log")
            result = subprocess.run([os.path.join(TREE, command[0]), *command[1:]], cwd=scratch,
                                    capture_output=True, text=True,
                                    env={"PATH": stubs, "STUB_LOG": log, "HOME": scratch,
                                         "STUB_INSTALLED": " ".join(sorted(machine))})
            installed = os.path.exists(log) or os.path.exists(log + ".architectures")
        name = " ".join(command)
        print(f"{name}, not root and without sudo: exit status {result.returncode},"
              f" {'installs' if installed else 'installs nothing'}")
        if result.returncode == 0 or installed or f"    {line}\n" not in result.stderr:
            print(f"FAIL: not root and without sudo, {name} must fail, install nothing and"
                  f" print {line!r} on a line; it printed {result.stderr!r}")
            failures += 1
    return failures


def usage_whole():
    """A call it cannot take: its usage, from its first line to its last
    need, and exit status 2."""
    result = subprocess.run([os.path.join(TREE, "scripts/install-packages"), "--bogus"],
                            capture_output=True, text=True)
    lines = result.stderr.splitlines()
    print(f"scripts/install-packages --bogus: exit status {result.returncode},"
          f" {len(lines)} lines of usage")
    if (result.returncode != 2 or not lines or not lines[0].startswith("usage: install-packages")
            or not any(line.startswith("  --for tests") for line in lines)
            or any(line.startswith(("#", "set ")) for line in lines)):
        print(f"FAIL: install-packages' usage is {result.stderr!r}")
        return 1
    return 0


if __name__ == "__main__":
    main()
