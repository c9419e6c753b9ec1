# SPDX-License-Identifier: BSD-2-Clause
"""What the pipeline benchmarks share: their command line, and commands
timed in alternating rounds (the order reversed every other round), so that
a machine's drift falls on all of them alike."""
import argparse
import statistics
import subprocess
import time


def arguments(doc, frames=200, rounds=11):
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--frames", type=int, default=frames)
    ap.add_argument("--rounds", type=int, default=rounds)
    return ap


def medians(commands, rounds, **run):
    """The median wall time of each command (a list of arguments), by name."""
    names = list(commands)
    times = {n: [] for n in names}
    for r in range(rounds):
        for n in (names if r % 2 == 0 else names[::-1]):
            start = time.perf_counter()
            subprocess.run(commands[n], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **run)
            times[n].append(time.perf_counter() - start)
    return {n: statistics.median(t) for n, t in times.items()}
