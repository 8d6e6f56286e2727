"""Runs a program as a job of its own on this terminal, as a job-control
shell does, but without a shell's repairs: it never sets the terminal's
settings back after the job, so what the job leaves is what the next
program finds (a Python driver, make).

usage: signal_job.py SCRATCH PROGRAM [ARGUMENT...]

SCRATCH/before and SCRATCH/after get stty -g before the job and after its
end, SCRATCH/pid the job's process number, SCRATCH/stops the count of its
stops, each continued at once in the foreground, SCRATCH/stopped stty -g
while it was stopped, a line for each stop, and where SCRATCH/tmux names
the tmux server whose pane this is, SCRATCH/stopped_cursor whether the
pane's cursor showed then, SCRATCH/status its end
(exit N or signal NAME). Then '|after' is printed, and the driver waits to
be ended."""
import os
import signal
import subprocess
import sys
import time


def settings():
    return subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout


def cursor_shown(scratch):
    """Whether the pane shows its cursor, once tmux has drawn what the job
    wrote before it stopped: looked at for up to 2 s."""
    with open(os.path.join(scratch, "tmux")) as f:
        server = f.read().strip()
    deadline = time.time() + 2
    while True:
        flag = subprocess.run(["tmux", "-L", server, "-f", "/dev/null", "display-message", "-p",
                               "#{cursor_flag}"], capture_output=True, text=True).stdout.strip()
        if flag == "1" or time.time() > deadline:
            return flag == "1"
        time.sleep(0.05)


def write(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def main():
    scratch, command = sys.argv[1], sys.argv[2:]
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # the foreground taken back from the background
    write(os.path.join(scratch, "before"), settings())
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execvp(command[0], command)
    os.setpgid(child, child)
    os.tcsetpgrp(0, child)
    write(os.path.join(scratch, "pid"), f"{child}\n")
    stops = 0
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        os.tcsetpgrp(0, os.getpgrp())
        if os.WIFSTOPPED(status):
            # Continued before the count is written: a stop sent once the
            # count shows is a new one, never one that the continue drops.
            stops += 1
            with open(os.path.join(scratch, "stopped"), "a") as f:
                f.write(settings())
            if os.path.exists(os.path.join(scratch, "tmux")):
                with open(os.path.join(scratch, "stopped_cursor"), "a") as f:
                    f.write("shown\n" if cursor_shown(scratch) else "hidden\n")
            os.tcsetpgrp(0, child)
            os.killpg(child, signal.SIGCONT)
            write(os.path.join(scratch, "stops"), f"{stops}\n")
            continue
        break
    after = settings()
    end = (f"signal {signal.Signals(os.WTERMSIG(status)).name}" if os.WIFSIGNALED(status)
           else f"exit {os.WEXITSTATUS(status)}")
    write(os.path.join(scratch, "after"), after)
    sys.stdout.write("|after")
    sys.stdout.flush()
    write(os.path.join(scratch, "status"), end + "\n")
    time.sleep(120)


main()
