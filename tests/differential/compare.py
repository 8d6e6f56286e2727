#!/usr/bin/env python3
"""Runs the same seeded sequences on the simulated console and on Windows's
under Wine, and compares the two records step by step.

usage: compare.py SIMULATED WINDOWS FIRST_SEED SEEDS STEPS [WORKERS] [--replay]

  SIMULATED  the differential program built on the simulated console
  WINDOWS    the same built for Windows; it runs under Wine on a
             pseudo-terminal (cmake/wine-console), one Wine start for each
             worker's share of the seeds

The first disagreement fails: it prints the seed, the step, what differs in
the two states, and the command that replays that seed. So does a run whose
sequences never reach one of the places where the consoles can part (see
REACHED), but a replay (--replay): one seed cannot reach them all.
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from programs import windows_path  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_CONSOLE = os.path.join(ROOT, "cmake", "wine-console")


def records(simulated, windows, first, seeds, steps, scratch, workers):
    """The two records of each worker's share, in seed order."""
    shares = []
    per = -(-seeds // workers)
    for start in range(first, first + seeds, per):
        count = min(per, first + seeds - start)
        shares.append((start, count))

    def run(share):
        start, count = share
        sim = os.path.join(scratch, f"sim-{start}")
        win = os.path.join(scratch, f"win-{start}")
        subprocess.run([simulated, str(start), str(count), str(steps), sim], check=True)
        subprocess.run([WINE_CONSOLE, windows, str(start), str(count), str(steps),
                        windows_path(win)], check=True, env=dict(os.environ, WINEARCH="win32"))
        return sim, win

    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(run, shares))


def cells(row):
    """A recorded row as (character, attribute) pairs."""
    data = bytes.fromhex(row)
    return [(int.from_bytes(data[i:i + 2], "little"), int.from_bytes(data[i + 2:i + 4], "little"))
            for i in range(0, len(data), 4)]


def describe(sim_line, win_line):
    if sim_line.startswith("row ") and win_line.startswith("row "):
        row = sim_line.split()[1]
        if win_line.split()[1] == row:
            ours, theirs = cells(sim_line.split()[2]), cells(win_line.split()[2])
            differ = [f"column {x}: simulated {a[0]:04X}/{a[1]:04X}, Wine {b[0]:04X}/{b[1]:04X}"
                      for x, (a, b) in enumerate(zip(ours, theirs)) if a != b]
            return f"row {row} (0-based) differs in {len(differ)} cells:\n  " + \
                "\n  ".join(differ[:8])
    return f"simulated: {sim_line[:300]}\nWine:      {win_line[:300]}"


WIDTH, HEIGHT = 80, 50


def text_units(words):
    """The characters of a recorded text write: bytes, or 16-bit units."""
    data = bytes.fromhex(words[3])
    if words[2] == "write_string":
        return list(data)
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]

# What the sequences must reach, each told from a step and the states
# around it: (step words, state before, state after) -> bool.
REACHED = {
    "a cursor move outside the window": lambda w, b, a: w[2] == "goto" and
        0 < int(w[4]) <= HEIGHT and not b["window"][1] <= int(w[4]) - 1 <= b["window"][3],
    "output wrapping at the right edge": lambda w, b, a: w[2] == "write_string" and
        set(bytes.fromhex(w[3])) & set(range(32, 256)) and a["cursor"][1] > b["cursor"][1] and
        b"\n" not in bytes.fromhex(w[3]),
    "output moving the window down": lambda w, b, a: w[2].startswith("write_string") and
        a["window"][1] > b["window"][1],
    "output on the buffer's last row": lambda w, b, a: w[2].startswith("write_string") and
        a["cursor"][1] == HEIGHT - 1,
    "narrow characters above 127": lambda w, b, a: w[2] == "write_string" and
        max(bytes.fromhex(w[3]) or b"\0") > 127,
    "wide characters above 255": lambda w, b, a: w[2] == "write_string_wide" and
        any(int.from_bytes(bytes.fromhex(w[3])[i:i + 2], "little") > 255
            for i in range(0, len(w[3]) // 2, 2)),
    "a block at the buffer's edge": lambda w, b, a: w[2].endswith(("block", "block_wide")) and
        (int(w[5]) == WIDTH or int(w[6]) == HEIGHT),
    "a block just beyond the edge": lambda w, b, a: w[2].endswith(("block", "block_wide")) and
        (int(w[5]) in (WIDTH + 1, WIDTH + 2) or int(w[6]) in (HEIGHT + 1, HEIGHT + 2)),
    "a block at 32767 or 32768": lambda w, b, a: w[2].endswith(("block", "block_wide")) and
        int(w[5]) in (32767, 32768),
    "an empty or inverted block": lambda w, b, a: w[2].endswith(("block", "block_wide")) and
        (int(w[5]) < int(w[3]) or int(w[6]) < int(w[4])),
    "a tab in a text": lambda w, b, a: w[2].startswith("write_string") and 9 in text_units(w),
    "a bell in a text": lambda w, b, a: w[2].startswith("write_string") and 7 in text_units(w),
    # A platform call's words: size X Y (4, 5), origin X Y (7, 8), region
    # left top right bottom (10 to 13).
    "a platform read of an inverted region": lambda w, b, a: w[2] == "platform_read" and
        (int(w[12]) < int(w[10]) or int(w[13]) < int(w[11])),
    "a platform read with its origin outside the array": lambda w, b, a:
        w[2] == "platform_read" and (int(w[7]) >= int(w[4]) or int(w[8]) >= int(w[5])),
    "a platform call on a region wholly outside the buffer": lambda w, b, a:
        w[2].startswith("platform_") and (int(w[10]) >= WIDTH or int(w[11]) >= HEIGHT),
    "a platform call on a handle that is no console's": lambda w, b, a:
        w[2].endswith("_bad_handle"),
    # A fill's words: value (3), length (4), start X Y (6, 7).
    "a fill of length 0": lambda w, b, a: w[2].startswith("fill_") and int(w[4]) == 0,
    "a fill past the buffer's end": lambda w, b, a: w[2].startswith("fill_") and
        0 <= int(w[6]) and 0 <= int(w[7]) and
        int(w[7]) * WIDTH + int(w[6]) < WIDTH * HEIGHT < int(w[7]) * WIDTH + int(w[6]) + int(w[4]),
    "a fill from a column past a row's end": lambda w, b, a: w[2].startswith("fill_") and
        int(w[6]) >= WIDTH and int(w[7]) < HEIGHT and int(w[4]) > 0,
    "a fill from left of, above or below the buffer": lambda w, b, a:
        w[2].startswith("fill_") and (int(w[6]) < 0 or int(w[7]) < 0 or int(w[7]) >= HEIGHT),
    "a platform call on a region partly outside the buffer": lambda w, b, a:
        w[2].startswith("platform_") and int(w[10]) < WIDTH and int(w[11]) < HEIGHT and
        (int(w[12]) >= WIDTH or int(w[13]) >= HEIGHT),
}


def state_of(line):
    words = line.split()
    return {"cursor": (int(words[2]), int(words[3])), "window": tuple(map(int, words[7:11]))}


def reached(sim_path, counts):
    """Counts, in a simulated record, the steps that reach each place."""
    before = words = None
    with open(sim_path) as record:
        for line in record:
            if line.startswith("seed "):
                before = words = None
            elif line.startswith("step "):
                words = line.split()
            elif line.startswith("state "):
                after = state_of(line)
                if words and before:
                    for what, test in REACHED.items():
                        if test(words, before, after):
                            counts[what] = counts.get(what, 0) + 1
                before, words = after, None


def compare(sim_path, win_path, steps):
    seed, step = None, None
    with open(sim_path) as sim, open(win_path) as win:
        for sim_line, win_line in zip(sim, win):
            sim_line, win_line = sim_line.rstrip("\n"), win_line.rstrip("\n")
            if sim_line.startswith("seed "):
                seed, step = sim_line.split()[1], None
            elif sim_line.startswith("step "):
                step = sim_line
            if sim_line != win_line:
                print(f"seed {seed}, after {step or 'the start'}:")
                print(describe(sim_line, win_line))
                print(f"replay: scripts/differential --seed {seed} {steps}")
                return False
    return True


def main():
    arguments = [a for a in sys.argv[1:] if a != "--replay"]
    replay = len(arguments) != len(sys.argv) - 1
    if len(arguments) not in (5, 6):
        sys.exit(__doc__)
    simulated, windows = arguments[0:2]
    first, seeds, steps = (int(a) for a in arguments[2:5])
    workers = int(arguments[5]) if len(arguments) == 6 else os.cpu_count() or 2
    counts = {}
    with tempfile.TemporaryDirectory() as scratch:
        for sim, win in records(simulated, windows, first, seeds, steps, scratch, workers):
            if not compare(sim, win, steps):
                sys.exit(1)
            reached(sim, counts)
    for what in REACHED:
        print(f"{counts.get(what, 0):8} steps reached {what}")
    if not replay and not all(counts.get(what) for what in REACHED):
        sys.exit("the sequences did not reach every place where the consoles can part")
    print(f"{seeds} seeds x {steps} steps: the simulated console and Wine's agree")


if __name__ == "__main__":
    main()
