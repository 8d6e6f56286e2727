#!/usr/bin/env python3
"""Programs of other runtimes that use the shared library and end in each
way that their runtime ends: each runs from an interactive shell on a tmux
pane, and after it the shell must have its settings as before (stty -g),
a visible cursor, and the default rendition for what it prints next.

usage: endings.py RUNTIME LIBRARY HEADERS

RUNTIME is go, rust or java; LIBRARY the shared library (libconsole.so.1),
HEADERS the folder of console.h. The runtime's programs are built in a
folder of the run's own, from Debian's packages alone: Go's cgo with no
module, Debian's rustc with no cargo, the JDK's javac and a JNI library.
Go ends without C's exit() on every path, so its program gives the terminal
back with con_give_back(); the same program without that call ("bare") must
leave the terminal changed, or the checks could not see a fault. A runtime
that is not installed skips the check (status 77).
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from tmux import DEFAULT_PEN, Tmux, fail, shown  # noqa: E402

SKIPPED = 77
JAVA_HOME = "/usr/lib/jvm/default-java"
WIDTH, HEIGHT = 100, 40

# runtime: (ending, its arguments, what it shows, whether the terminal must
# be left as it was). Arguments name the built program as {program}.
CASES = {
    "go": [
        ("return from main", "{program} return", "drawn in colour", True),
        ("os.Exit", "{program} exit", "drawn in colour", True),
        ("an uncaught panic", "{program} panic", "an uncaught panic", True),
        ("main returns during a hidden read", "{program} read", "PIN:", True),
        ("return from main, bare", "{program} return bare", "drawn in colour", False),
        ("main returns during a hidden read, bare", "{program} read bare", "PIN:", False),
    ],
    "rust": [
        ("return from main", "{program} return", "drawn in colour", True),
        ("process::exit", "{program} exit", "drawn in colour", True),
        ("a panic that unwinds in main", "{program} panic", "an uncaught panic", True),
        ("a panic that unwinds in a thread", "{program} thread_panic", "joined", True),
        ("16 threads drawing", "{program} threads", "drawn in colour", True),
        ("a panic under panic=abort", "{program}-abort abort", "an uncaught panic", True),
    ],
    "java": [
        ("System.exit", "{program} exit {mark}", "hook", True),
        ("the end of main", "{program} return {mark}", "hook", True),
        ("an uncaught exception", "{program} throw {mark}", "hook", True),
        ("Runtime.halt", "{program} halt {mark}", "drawn in colour", True),
    ],
}
HOOKS_RUN = {"System.exit", "the end of main", "an uncaught exception"}  # Java's endings that run shutdown hooks


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        fail(f"{' '.join(command)}: status {done.returncode}\n{done.stdout}{done.stderr}")


def build(runtime, library, headers, folder):
    """The runtime's program in folder, as a shell command's start; None
    where the runtime is not installed."""
    library_folder = os.path.dirname(os.path.abspath(library))
    link = os.path.join(folder, "libconsole.so")
    os.symlink(os.path.abspath(library), link)  # what -lconsole finds
    if runtime == "go":
        if shutil.which("go") is None:
            return None
        env = dict(os.environ, GOCACHE=os.path.join(folder, "cache"), GOPATH=folder,
                   GO111MODULE="off", GOPROXY="off", GOFLAGS="",
                   CGO_CFLAGS=f"-I{headers}",
                   CGO_LDFLAGS=f"-L{folder} -lconsole -Wl,-rpath,{library_folder}")
        program = os.path.join(folder, "ending")
        run(["go", "build", "-o", program, os.path.join(HERE, "ending.go")], env=env, cwd=folder)
        return shlex.quote(program)
    if runtime == "rust":
        rustc = "/usr/bin/rustc"  # Debian's, not one of the user's own
        if not os.path.exists(rustc):
            return None
        program = os.path.join(folder, "ending")
        for output, extra in ((program, []), (program + "-abort", ["-C", "panic=abort"])):
            run([rustc, "-O", *extra, "-L", folder, "-C", f"link-args=-Wl,-rpath,{library_folder}",
                 "-o", output, os.path.join(HERE, "ending.rs")])
        return shlex.quote(program)
    if runtime == "java":
        javac, java = os.path.join(JAVA_HOME, "bin", "javac"), os.path.join(JAVA_HOME, "bin", "java")
        if not (os.path.exists(javac) and os.path.exists(java)):
            return None
        run([javac, "-d", folder, os.path.join(HERE, "Ending.java")])
        include = os.path.join(JAVA_HOME, "include")
        run(["cc", "-shared", "-fPIC", "-I", include, "-I", os.path.join(include, "linux"),
             "-I", headers, "-o", os.path.join(folder, "libending.so"),
             os.path.join(HERE, "ending_jni.c"), "-L", folder, "-lconsole",
             f"-Wl,-rpath,{library_folder}"])
        return f"{shlex.quote(java)} -Xshare:off -Djava.library.path={shlex.quote(folder)}" \
               f" -cp {shlex.quote(folder)} Ending"
    fail(f"no runtime called {runtime}")


def ended_as_before(pane, n, command, folder, shows):
    """Runs the command from the pane's shell; what it left of the terminal,
    as a list of problems."""
    before, after = os.path.join(folder, f"before-{n}"), os.path.join(folder, f"after-{n}")
    marker = f"ended-{n}"
    pane.type(f"stty -g > {before}; {command}; stty -g > {after}; echo; echo '{marker[:5]}''{marker[5:]}'",
              enter=True)
    pane.wait_for(lambda screen: any(line.startswith(marker) for line in screen.split("\n"))
                  and os.path.exists(after), f"the end of {command}")
    problems = []
    if shows not in pane.screen():
        problems.append(f"{shows!r} never showed: the program did not get there")
    with open(before) as f, open(after) as g:
        settings_before, settings_after = f.read().strip(), g.read().strip()
    if settings_before != settings_after:
        problems.append(f"the shell's settings went from {settings_before} to {settings_after}")
    if pane.run("display-message", "-p", "#{cursor_flag}").strip() != "1":
        problems.append("the cursor was left hidden")
    rows = shown(pane.run("capture-pane", "-p", "-e", "-N"))
    pens = {cell[1:] for row in rows if "".join(c[0] for c in row).startswith(marker)
            for cell in row[:len(marker)]}
    if pens != {DEFAULT_PEN}:
        problems.append(f"the shell's next text came in the rendition {sorted(pens)}")
    return problems


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    runtime, library, headers = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="endings-") as folder:
        program = build(runtime, library, headers, folder)
        if program is None:
            print(f"{runtime}: not installed; skipped")
            sys.exit(SKIPPED)
        pane = Tmux("env PS1='$ ' bash --norc --noprofile -i", WIDTH, HEIGHT)
        failed = 0
        try:
            pane.wait_for(lambda screen: "$" in screen, "the shell's prompt")
            for n, (ending, arguments, shows, restored) in enumerate(CASES[runtime]):
                mark = os.path.join(folder, f"mark-{n}")
                command = arguments.format(program=program, mark=mark)
                problems = ended_as_before(pane, n, command, folder, shows)
                if runtime == "java":
                    hook_ran = os.path.exists(mark)
                    if hook_ran != (ending in HOOKS_RUN):
                        problems.append(f"the shutdown hook {'ran' if hook_ran else 'did not run'}")
                if restored:
                    verdict = "given back" if not problems else "NOT given back"
                    failed += bool(problems)
                else:
                    # Without the call, the end must be seen to leave the
                    # terminal changed.
                    verdict = "left changed, as without the call" if problems else \
                        "NOT seen changed without the call"
                    failed += not problems
                print(f"{runtime}, {ending}: {verdict}" + "".join(f"\n    {p}" for p in problems))
                pane.type("stty sane; printf '\\033[0m\\033[?25h'; clear", enter=True)
        finally:
            pane.close()
        if failed:
            fail(f"{failed} ending(s) of {runtime} failed")


if __name__ == "__main__":
    main()
