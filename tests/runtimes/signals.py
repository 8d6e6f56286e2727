"""The library's signal handlers in programs of other languages' runtimes,
each of which owns some of the signals itself, and in a C program whose
own handlers stand before the library's.

usage: signals.py c SIGNAL_HOST IN_PTY
       signals.py python|node|go|java|rust LIBRARY CONSOLE_DIR

c runs signal_host.c on a terminal of its own, with the C library's
functions bound at load (LD_BIND_NOW), so that its stack figures are the
handlers' own and not the dynamic linker's first lookup; the same again
bound lazily, only to print that figure.

The others build the runtime's small host program against the shared
library (LIBRARY, its header in CONSOLE_DIR) and run it as a job on a
terminal in tmux, under signal_job.py, which like a Python driver or make
sets nothing back after the job. After each ending the terminal has the
settings that it had before (stty -g), a visible cursor, and the text
printed next in the default rendition; the program ends as its runtime
ends it (KeyboardInterrupt raised, Node's own reset, Go's own end, the
JVM's shutdown hooks run). Beside the signals, each runtime's own endings
that go through C's exit() (a return, its exit call, an uncaught error)
are run the same way where endings.py does not run them. Java's and
Rust's programs are endings.py's, built as it builds them. A runtime that
is not installed is skipped, saying so."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from tmux import Tmux, fail, fill_command, look_of, shown  # noqa: E402
sys.path.insert(0, HERE)
import endings  # noqa: E402  (its programs of Java and Rust, built as it builds them)

JOB = os.path.join(HERE, "signal_job.py")
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test


def wait_for_file(path, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            return
        time.sleep(0.05)
    fail(f"timed out waiting for {what}")


def read(path):
    with open(path) as f:
        return f.read()


def run_c(host, in_pty):
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "report")
        lazy = subprocess.run([in_pty, "80", "25", host, report], timeout=60,
                              env={k: v for k, v in os.environ.items() if k != "LD_BIND_NOW"})
        lazily = [line for line in read(report).splitlines() if line.startswith("stack")]
        done = subprocess.run([in_pty, "80", "25", host, report], timeout=60,
                              env=dict(os.environ, LD_BIND_NOW="1"))
        lines = read(report).splitlines()
    print("\n".join(lines))
    print("bound lazily: " + " ".join(lazily) + f" (status {lazy.returncode})")
    failures = [line for line in lines if line.startswith("FAIL")]
    if failures or done.returncode != 0 or lines[-1:] != ["end"]:
        fail(f"signal_host: {failures or 'status %d' % done.returncode}")


def ending(name, command, action, expected_end, prompt="", stderr_free_of=None,
           given_back_at_stops=False, waits=True, leaves=None):
    """The command as a job in a pane full of other programs' text; action
    (the pane, the job's process number, scratch) once the program says it
    is ready (or at once, for a program that does not wait); then the
    checks of what it left, and where leaves names a file, that the
    program wrote it in scratch before its end."""
    with tempfile.TemporaryDirectory() as scratch:
        job = (f"{sys.executable} {JOB} {scratch} sh -c "
               f"'exec \"$0\" \"$@\" 2>{scratch}/stderr' {command(scratch)}")
        tmux = Tmux(f"{fill_command(80, 30)}; {job}", 80, 25)
        with open(os.path.join(scratch, "tmux"), "w") as f:
            f.write(tmux.socket)
        try:
            if waits:
                wait_for_file(os.path.join(scratch, "ready"), f"{name}: the program to draw", 120)
            else:
                wait_for_file(os.path.join(scratch, "pid"), f"{name}: the program to start")
            if prompt:
                tmux.wait_for(lambda s: prompt in s, f"{name}: the prompt {prompt!r}")
                time.sleep(0.3)
            pid = int(read(os.path.join(scratch, "pid")))
            action(tmux, pid, scratch)
            wait_for_file(os.path.join(scratch, "status"), f"{name}: the program's end")
            tmux.wait_for(lambda s: "|after" in s, f"{name}: the text after the program")
            rows = shown(tmux.settled("-e", "-N"))
            visible = tmux.run("display-message", "-p", "#{cursor_flag}").strip() == "1"
        finally:
            tmux.close()
        before, after = read(os.path.join(scratch, "before")), read(os.path.join(scratch, "after"))
        end = read(os.path.join(scratch, "status")).strip()
        errors = read(os.path.join(scratch, "stderr"))
        stopped = os.path.join(scratch, "stopped")
        at_stops = read(stopped).splitlines(True) if os.path.exists(stopped) else []
        cursor_file = os.path.join(scratch, "stopped_cursor")
        cursor_at_stops = read(cursor_file).split() if os.path.exists(cursor_file) else []
        left = leaves is None or os.path.exists(os.path.join(scratch, leaves))
    look = look_of(rows, "|after")
    default = look is not None and all(c[1:] == (39, 49, False, False) for c in look)
    print(f"{name}: {end}, stty -g {'the same' if before == after else 'changed'}, cursor "
          f"{'shown' if visible else 'hidden'}, text after {'in' if default else 'not in'}"
          f" the default rendition")
    faults = []
    if end != expected_end:
        faults.append(f"it ended by {end}, not {expected_end}: {errors[-400:]!r}")
    if stderr_free_of and stderr_free_of in errors:
        faults.append(f"its runtime said {errors[:400]!r}")
    if before != after:
        faults.append(f"the settings were left at {after.strip()}, not {before.strip()}")
    if given_back_at_stops:
        kept = [n + 1 for n, line in enumerate(at_stops) if line != before]
        hidden = [n + 1 for n, look in enumerate(cursor_at_stops) if look != "shown"]
        print(f"{name}: {len(at_stops)} stop(s), stty -g at each "
              f"{'the same' if not kept else 'changed at ' + str(kept)}, the cursor "
              f"{'shown at each' if not hidden else 'hidden at ' + str(hidden)}")
        if not at_stops or kept:
            faults.append(f"the settings were not given back at stop(s) {kept or 'none seen'}")
        if len(cursor_at_stops) != len(at_stops) or hidden:
            faults.append(f"the cursor was not given back at stop(s) {hidden}")
    if not left:
        faults.append(f"it ended without writing {leaves}")
    if not visible:
        faults.append("the cursor was left hidden")
    if not default:
        faults.append(f"the next text is drawn in {look}")
    return [f"{name}: {f}" for f in faults]


def nothing(tmux, pid, scratch):
    """For a program that ends by itself."""


def keys(*names):
    return lambda tmux, pid, scratch: tmux.keys(*names)


def kill(number):
    return lambda tmux, pid, scratch: os.kill(pid, number)


def stops_then_term(count):
    """count stops, each continued by signal_job.py, then SIGTERM."""
    def act(tmux, pid, scratch):
        stops = os.path.join(scratch, "stops")
        for n in range(1, count + 1):
            try:
                os.kill(pid, signal.SIGTSTP)
            except ProcessLookupError:
                return  # the program ended: its end is what the checks see
            deadline = time.time() + 20
            while not (os.path.exists(stops) and read(stops).strip() == str(n)):
                if time.time() > deadline or os.path.exists(os.path.join(scratch, "status")):
                    return  # the program ended: its end is what the checks see
                time.sleep(0.01)
        time.sleep(0.5)
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    return act


def caught_then_term(runtime, pin=None, last="SIGTERM"):
    """Ctrl+C, which the program's own handler takes, and the program goes
    on: at its next call, which writes "again" without setting a colour,
    the library's look is back, the cursor hidden and the text in the
    program's colours, as after a stop and fg; then SIGTERM, or with last
    "Ctrl+C", a second Ctrl+C, which no handler of the program's takes
    any more. With a pin,
    a SIGINT comes in a hidden read (sent, as the key is a character
    there), which must go on hidden: the pin, typed after it, is not shown,
    and the read gives it (SCRATCH/pin)."""
    what = "Ctrl+C" if pin is None else "SIGINT"

    def act(tmux, pid, scratch):
        if pin is None:
            tmux.keys("C-c")
        else:
            os.kill(pid, signal.SIGINT)
            time.sleep(0.3)
            tmux.type(pin, enter=True)
        wait_for_file(os.path.join(scratch, "again"), f"the call after {runtime}'s handler")
        if pin is not None:
            pin_path = os.path.join(scratch, "pin")
            read_gave = read(pin_path).strip() if os.path.exists(pin_path) else None
            pin_shown = pin in tmux.run("capture-pane", "-p")
            print(f"the hidden read after {runtime}'s handler: gave {read_gave!r}, the pin "
                  f"{'shown' if pin_shown else 'not shown'}")
            if read_gave != pin or pin_shown:
                caught_faults.append(f"the hidden read that {runtime}'s handler let go on gave"
                                     f" {read_gave!r}, the pin"
                                     f" {'shown' if pin_shown else 'not shown'}")
        deadline = time.time() + 5
        while time.time() < deadline:
            hidden = tmux.run("display-message", "-p", "#{cursor_flag}").strip() == "0"
            rows = shown(tmux.run("capture-pane", "-p", "-e", "-N"))
            coloured = all(look is not None and all(c[1:3] == (97, 44) for c in look)
                           for look in (look_of(rows, f"drawn from {runtime}"),
                                        look_of(rows, "again")))
            if hidden and coloured:
                break
            time.sleep(0.1)
        print(f"after {runtime}'s handler of the {what} and a call: cursor "
              f"{'hidden' if hidden else 'shown'}, the program's text "
              f"{'in its colours' if coloured else 'not in its colours'}")
        if not hidden or not coloured:
            caught_faults.append(f"after {runtime}'s handler of the {what} the next call did not"
                                 " make the library's changes again")
        if last == "Ctrl+C":
            tmux.keys("C-c")
        else:
            os.kill(pid, signal.SIGTERM)
    return act


caught_faults = []


def run_python(library, console_dir, build):
    host = os.path.join(HERE, "signal_host.py")
    python = shutil.which("python3")

    def command(mode):
        return lambda scratch: f"{python} {host} {library} {mode} {scratch}"
    cases = [
        ("Ctrl+C, KeyboardInterrupt uncaught", "interrupt", keys("C-c"), "signal SIGINT", ""),
        ("SIGTERM", "term", kill(signal.SIGTERM), "signal SIGTERM", ""),
        ("SIGTERM in a hidden read", "term_read", kill(signal.SIGTERM), "signal SIGTERM", "PIN:"),
        ("Ctrl+C after curses.initscr and endwin", "curses", keys("C-c"), "signal SIGINT", ""),
        ("Ctrl+C caught, a call, then SIGTERM", "caught", caught_then_term("Python"),
         "signal SIGTERM", ""),
        ("return from the script", "return", nothing, "exit 0", ""),
        ("sys.exit(3)", "exit", nothing, "exit 3", ""),
        ("an uncaught exception", "raise", nothing, "exit 1", ""),
    ]
    faults = []
    for name, mode, action, end, prompt in cases:
        faults += ending(f"Python, {name}", command(mode), action, end, prompt)
    # SIGTERM the moment that the first change of the settings is set, raised
    # by raise_after_set.c: the change must be recorded before it is set.
    preload = os.path.join(build, "raise_after_set.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", preload,
                    os.path.join(HERE, "raise_after_set.c"), "-ldl"], check=True)
    faults += ending("Python, SIGTERM as the first change of the settings is set",
                     lambda scratch: f"env LD_PRELOAD={preload} {command('term_read')(scratch)}",
                     lambda tmux, pid, scratch: None, "signal SIGTERM", waits=False)
    # curses' own handlers, which stood first: the library's in front of its
    # stop handler gives the cursor back before curses stops the program,
    # and the one in front of its SIGTERM handler, which ends the program
    # with exit status 1, before that.
    faults += ending("Python, curses.initscr first, a stop, then SIGTERM", command("curses_first"),
                     stops_then_term(1), "exit 1", given_back_at_stops=True)
    return faults


def run_node(library, console_dir, build):
    node = shutil.which("node")
    headers = next((d for d in ("/usr/include/node", "/usr/local/include/node")
                    if os.path.exists(os.path.join(d, "node_api.h"))), None)
    if node is None or headers is None:
        print("SKIPPED: node or its headers (node_api.h) are not installed")
        sys.exit(SKIPPED)
    addon = os.path.join(build, "signal_addon.node")
    library_dir = os.path.dirname(library)
    subprocess.run(["g++", "-shared", "-fPIC", "-o", addon, os.path.join(HERE, "signal_addon.cc"),
                    f"-I{headers}", f"-I{console_dir}", library, f"-Wl,-rpath,{library_dir}"],
                   check=True)
    host = os.path.join(HERE, "signal_host.js")

    def command(mode):
        return lambda scratch: f"{node} {host} {addon} {mode} {scratch}"
    cases = [
        ("Ctrl+C", "interrupt", keys("C-c"), "signal SIGINT", ""),
        ("SIGTERM", "term", kill(signal.SIGTERM), "signal SIGTERM", ""),
        ("SIGTERM in a hidden read", "term_read", kill(signal.SIGTERM), "signal SIGTERM", "PIN:"),
        ("process.on('SIGINT'), Ctrl+C, a call, then SIGTERM", "sigint", caught_then_term("Node"),
         "signal SIGTERM", ""),
        ("process.once('SIGINT'), Ctrl+C, a call, then Ctrl+C", "sigint_once",
         caught_then_term("Node", last="Ctrl+C"), "signal SIGINT", ""),
        ("process.on('SIGINT'), SIGINT in a hidden read, which goes on, a call, then SIGTERM",
         "sigint_read", caught_then_term("Node", pin="4711"), "signal SIGTERM", "PIN:"),
        ("the end of the script", "return", nothing, "exit 0", ""),
        ("process.exit(3)", "exit", nothing, "exit 3", ""),
        ("an uncaught exception", "throw", nothing, "exit 1", ""),
    ]
    faults = []
    for name, mode, action, end, prompt in cases:
        faults += ending(f"Node, {name}", command(mode), action, end, prompt)
    return faults


def notified_then_term(tmux, pid, scratch):
    """Ctrl+C, which signal.Notify takes: it must reach the channel; then
    SIGTERM."""
    tmux.keys("C-c")
    wait_for_file(os.path.join(scratch, "notified"), "signal.Notify to receive the Ctrl+C")
    print("signal.Notify received the Ctrl+C")
    os.kill(pid, signal.SIGTERM)


def run_go(library, console_dir, build):
    go = shutil.which("go")
    if go is None:
        print("SKIPPED: go is not installed")
        sys.exit(SKIPPED)
    program = os.path.join(build, "go_signals")
    library_dir = os.path.dirname(library)
    env = dict(os.environ, GO111MODULE="off", GOCACHE=os.path.join(build, "cache"),
               GOPATH=os.path.join(build, "path"), CGO_ENABLED="1",
               CGO_CFLAGS=f"-I{console_dir}",
               CGO_LDFLAGS=f"{library} -Wl,-rpath,{library_dir}")
    subprocess.run([go, "build", "-o", program, "."], cwd=os.path.join(HERE, "go_signals"),
                   env=env, check=True)

    def command(mode):
        return lambda scratch: f"{program} {mode} {scratch}"
    cases = [
        ("Ctrl+C", "wait", keys("C-c"), "signal SIGINT", ""),
        ("SIGTERM", "wait", kill(signal.SIGTERM), "signal SIGTERM", ""),
        ("Ctrl+\\", "wait", keys("C-\\"), "exit 2", ""),
        ("SIGTERM in a hidden read", "read", kill(signal.SIGTERM), "signal SIGTERM", "PIN:"),
        ("signal.Notify of SIGINT, Ctrl+C, then SIGTERM", "notify", notified_then_term,
         "signal SIGTERM", ""),
    ]
    faults = []
    for name, mode, action, end, prompt in cases:
        faults += ending(f"Go, {name}", command(mode), action, end, prompt)
    # The stop handler stands again after the continue: the second stop
    # gives back what the read drew and set again after the first.
    faults += ending("Go, two stops in a hidden read, then SIGTERM", command("read"),
                     stops_then_term(2), "signal SIGTERM", "PIN:", given_back_at_stops=True)
    # One thread of Go's that runs goroutines, or two: the main thread,
    # which the kernel gives a signal sent to the process first, then runs
    # a goroutine whenever the signal comes.
    for threads in (1, 2):
        faults += ending(f"Go, 4,000 goroutines on {threads} thread(s), 100 stops and"
                         " continues, then SIGTERM",
                         lambda scratch: f"env GOMAXPROCS={threads} {program} goroutines {scratch}",
                         stops_then_term(100), "signal SIGTERM", stderr_free_of="fatal error")
    return faults


def dumped_then_term(tmux, pid, scratch):
    """Ctrl+\\, on which the JVM prints a dump of its threads and goes on;
    then SIGTERM."""
    tmux.keys("C-\\")
    tmux.wait_for(lambda screen: "JNI global refs" in screen, "the JVM's thread dump")
    print("the JVM printed its thread dump and went on")
    os.kill(pid, signal.SIGTERM)


def run_built(runtime, name, missing, library, console_dir, build, arguments, cases,
              **checked):
    """The endings of a program that endings.build() makes for the runtime,
    each case (what is done, the program's mode, the action, how it ends,
    the prompt awaited) run with the program's arguments after its mode."""
    program = endings.build(runtime, library, console_dir, build)
    if program is None:
        print(f"SKIPPED: {missing} is not installed")
        sys.exit(SKIPPED)

    def command(mode):
        return lambda scratch: f"{program} {mode} {arguments.format(scratch=scratch)}"
    faults = []
    for what, mode, action, end, prompt in cases:
        faults += ending(f"{name}, {what}", command(mode), action, end, prompt, **checked)
    return faults


def run_java(library, console_dir, build):
    """Ending.java, whose shutdown hook draws and writes SCRATCH/hook: the
    JVM's own handlers of INT and TERM run the hooks, then end the process
    with exit(), status 128 and the signal's number."""
    cases = [
        ("Ctrl+C", "wait", keys("C-c"), "exit 130", ""),
        ("SIGTERM", "wait", kill(signal.SIGTERM), "exit 143", ""),
        ("SIGTERM in a hidden read", "read", kill(signal.SIGTERM), "exit 143", "PIN:"),
        ("Ctrl+\\, a thread dump, then SIGTERM", "wait", dumped_then_term, "exit 143", ""),
    ]
    return run_built("java", "Java", "the JDK", library, console_dir, build,
                     "{scratch}/hook {scratch}/ready", cases, leaves="hook")


def run_rust(library, console_dir, build):
    """ending.rs, under Rust's runtime, which leaves INT and TERM at their
    defaults."""
    cases = [
        ("Ctrl+C", "wait", keys("C-c"), "signal SIGINT", ""),
        ("SIGTERM", "wait", kill(signal.SIGTERM), "signal SIGTERM", ""),
        ("SIGTERM in a hidden read", "read", kill(signal.SIGTERM), "signal SIGTERM", "PIN:"),
    ]
    return run_built("rust", "Rust", "rustc", library, console_dir, build, "{scratch}", cases)


def main():
    kind = sys.argv[1]
    if kind == "c":
        run_c(sys.argv[2], sys.argv[3])
        return
    library, console_dir = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as build:
        if kind == "python":
            faults = run_python(library, console_dir, build)
        elif kind == "node":
            faults = run_node(library, console_dir, build)
        elif kind == "java":
            faults = run_java(library, console_dir, build)
        elif kind == "rust":
            faults = run_rust(library, console_dir, build)
        else:
            faults = run_go(library, console_dir, build)
    faults += caught_faults
    if faults:
        fail("\n".join(faults))


main()
