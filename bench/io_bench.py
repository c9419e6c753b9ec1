#!/usr/bin/env python3
"""Times chromdn against the I/O floor and a libyuv converter.

Makes a sequence with zfrgen, reads it once so it sits in the page cache,
then runs the programs in alternation, several rounds, and prints medians,
ratios to the floor, frames per second and peak memory:

  copy_floor   same reads and writes as chromdn, no conversion
  yuv_convert  libyuv UYVYToI420 (a 2-row chroma average), same reads and writes
  chromdn      in frame mode (0) and field mode (1)

  bench/io_bench.py [--build build] [--size 1920x1080] [--frames 100] [--rounds 9]
  bench/io_bench.py --scaling       frames per second at four picture sizes
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def run(cmd):
    """Wall time of one run, in seconds."""
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit(f"{cmd[0]} failed: {proc.stderr.decode()}")
    return wall


def peak_kib(cmd):
    """Peak resident memory of one run, by GNU time (None without it)."""
    if not os.path.exists("/usr/bin/time"):
        return None
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return int(proc.stderr.decode().split()[-1])


def make_sequence(build, folder, w, h, frames):
    prefix = os.path.join(folder, "f")
    subprocess.run([os.path.join(build, "zfrgen"), str(w), str(h), str(frames), prefix], check=True)
    for n in range(frames):  # into the page cache
        with open(f"{prefix}{n:05d}.zfr", "rb") as f:
            while f.read(1 << 24):
                pass
    return prefix


def programs(build, w, h, prefix, out):
    size = [str(w), str(h), prefix, out]
    progs = {"copy_floor": [os.path.join(build, "bench", "copy_floor")] + size}
    yuv = os.path.join(build, "bench", "yuv_convert")
    if os.path.exists(yuv):
        progs["yuv_convert"] = [yuv] + size
    progs["chromdn frame"] = [os.path.join(build, "chromdn")] + size + ["0"]
    progs["chromdn field"] = [os.path.join(build, "chromdn")] + size + ["1"]
    return progs


def compare(build, w, h, frames, rounds, folder, out):
    prefix = make_sequence(build, folder, w, h, frames)
    progs = programs(build, w, h, prefix, out)
    times = {name: [] for name in progs}
    peak = {name: peak_kib(cmd) for name, cmd in progs.items()}
    for r in range(rounds + 1):
        order = list(progs) if r % 2 == 0 else list(reversed(progs))
        for name in order:
            wall = run(progs[name])
            if r > 0:  # the first round only warms up
                times[name].append(wall)
    floor = statistics.median(times["copy_floor"])
    print(f"{w} x {h}, {frames} frames in the page cache, output to {out}, {rounds} alternating rounds (medians)")
    print(f"{'program':<15}{'median s':>10}{'÷ floor':>9}{'frames/s':>10}{'peak MiB':>10}")
    for name, t in times.items():
        m = statistics.median(t)
        mib = f"{peak[name] / 1024:.1f}" if peak[name] else "?"
        print(f"{name:<15}{m:>10.3f}{m / floor:>9.3f}{frames / m:>10.0f}{mib:>10}")
    if "yuv_convert" in times:
        y = statistics.median(times["yuv_convert"])
        for mode in ("frame", "field"):
            print(f"chromdn {mode} ÷ yuv_convert: {statistics.median(times['chromdn ' + mode]) / y:.3f}")
    budget = (4.5 * w * h + 8 * 1024 * 1024) / (1 << 20)
    print(f"memory bound 4.5*W*H + 8 MiB = {budget:.1f} MiB")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--frames", type=int, default=100)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--scaling", action="store_true")
    ap.add_argument("--tmp", default=tempfile.gettempdir(), help="folder for the frames")
    # tmpfs keeps disk writeback, which the runs do not control, out of the figures
    ap.add_argument("--out", default="/dev/shm/chromdn-bench.yuv" if os.path.isdir("/dev/shm") else None,
                    help="output file (default: in /dev/shm, else beside the frames)")
    a = ap.parse_args()
    cases = [tuple(map(int, a.size.split("x"))) + (a.frames,)]
    if a.scaling:  # about 400 MB of frames each
        cases = [(720, 576, 400), (1920, 1080, 100), (3840, 2160, 25), (7680, 4320, 7)]
    for w, h, frames in cases:
        folder = tempfile.mkdtemp(prefix="chromdn-bench-", dir=a.tmp)
        try:
            out = a.out or os.path.join(folder, "out.yuv")
            compare(a.build, w, h, frames, a.rounds, folder, out)
            print()
        finally:
            shutil.rmtree(folder)
            if a.out and os.path.exists(a.out):
                os.remove(a.out)


if __name__ == "__main__":
    main()
