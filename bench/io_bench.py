#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times chromdn against three yardsticks, run side by side.

Makes a sequence with zfrgen, then runs the programs in alternation, several
rounds (the order reversed every other round), and prints medians, ratios to
the floor, frames per second and peak memory:

  copy_floor   chromdn's reads and writes as they were at the start: 256 KiB
               reads, luma written per read step, chroma per frame; no
               conversion (kept unchanged so that ratios compare across versions)
  yuv_convert  libyuv UYVYToI420 (a 2-row chroma average), the same reads and writes
  ffmpeg       the ffmpeg command a user would run instead
  chromdn      in frame mode (0) and field mode (1)

  bench/io_bench.py [--build build] [--size 1920x1080] [--frames 100] [--rounds 9]
                    [--out disk|tmpfs|pipe] [--cold] [--also NAME=PATH ...]
  bench/io_bench.py --scaling       the same at four picture sizes
  bench/io_bench.py --processes 1,2,4,8
                    that many runs side by side (chromdn in frame mode, and ffmpeg),
                    output to tmpfs: frames per second in all, CPU ms per frame

--out disk writes beside the frames (--tmp, on disk), tmpfs into /dev/shm,
pipe into a reader process that discards. The output file is removed before
every run. --cold evicts every frame from the page cache before every run
(posix_fadvise DONTNEED), for every program alike. --also adds another
chromdn build (for instance an older one) in both modes.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def evict(prefix, frames):
    for n in range(frames):
        fd = os.open(f"{prefix}{n:05d}.zfr", os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def run(cmd, kind):
    """Wall time of one run, in seconds; a pipe run ends when its reader has all."""
    start = time.perf_counter()
    if kind == "pipe":
        prog = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        reader = subprocess.Popen(["cat"], stdin=prog.stdout, stdout=subprocess.DEVNULL)
        prog.stdout.close()
        err = prog.stderr.read()
        code = prog.wait()
        reader.wait()
    else:
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err, code = proc.stderr, proc.returncode
    wall = time.perf_counter() - start
    if code != 0:
        raise SystemExit(f"{cmd[0]} failed: {err.decode()}")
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
    os.sync()  # clean pages, so that --cold can evict them
    for n in range(frames):  # into the page cache
        with open(f"{prefix}{n:05d}.zfr", "rb") as f:
            while f.read(1 << 24):
                pass
    return prefix


def programs(build, w, h, prefix, out, also):
    size = [str(w), str(h), prefix, out]
    progs = {"copy_floor": [os.path.join(build, "bench", "copy_floor")] + size}
    yuv = os.path.join(build, "bench", "yuv_convert")
    if os.path.exists(yuv):
        progs["yuv_convert"] = [yuv] + size
    if shutil.which("ffmpeg"):
        progs["ffmpeg"] = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "image2", "-c:v", "rawvideo",
                           "-pix_fmt", "uyvy422", "-s", f"{w}x{h}", "-i", prefix + "%05d.zfr", "-pix_fmt", "yuv420p",
                           "-f", "rawvideo", "pipe:1" if out == "/dev/stdout" else out]
    for label, path in [("chromdn", os.path.join(build, "chromdn"))] + also:
        progs[label + " frame"] = [path] + size + ["0"]
        progs[label + " field"] = [path] + size + ["1"]
    return progs


def compare(a, w, h, frames, folder, out):
    prefix = make_sequence(a.build, folder, w, h, frames)
    progs = programs(a.build, w, h, prefix, out, a.also)
    times = {name: [] for name in progs}
    peak = {name: peak_kib(cmd) for name, cmd in progs.items()} if a.out != "pipe" else {n: None for n in progs}
    for r in range(a.rounds + 1):
        order = list(progs) if r % 2 == 0 else list(reversed(progs))
        for name in order:
            if os.path.exists(out) and out != "/dev/stdout":
                os.remove(out)
            if a.cold:
                evict(prefix, frames)
            wall = run(progs[name], a.out)
            if r > 0:  # the first round only warms up
                times[name].append(wall)
    floor = statistics.median(times["copy_floor"])
    where = {"disk": f"a file on disk ({out})", "tmpfs": f"tmpfs ({out})", "pipe": "a pipe"}[a.out]
    print(f"{w} x {h}, {frames} frames {'evicted before every run' if a.cold else 'in the page cache'}, "
          f"output to {where}, {a.rounds} alternating rounds (medians)")
    print(f"{'program':<20}{'median s':>10}{'÷ floor':>9}{'frames/s':>10}{'peak MiB':>10}")
    for name, t in times.items():
        m = statistics.median(t)
        mib = f"{peak[name] / 1024:.1f}" if peak[name] else "-"
        print(f"{name:<20}{m:>10.3f}{m / floor:>9.3f}{frames / m:>10.0f}{mib:>10}")
    for ref in ("yuv_convert", "ffmpeg"):
        if ref in times:
            y = statistics.median(times[ref])
            for mode in ("frame", "field"):
                print(f"chromdn {mode} ÷ {ref}: {statistics.median(times['chromdn ' + mode]) / y:.3f}")
    budget = (4.5 * w * h + 8 * 1024 * 1024) / (1 << 20)
    print(f"memory bound 4.5*W*H + 8 MiB = {budget:.1f} MiB")


def side_by_side(a, w, h, frames, folder):
    """N runs at once on one sequence, each into its own tmpfs file."""
    prefix = make_sequence(a.build, folder, w, h, frames)
    counts = [int(n) for n in a.processes.split(",")]
    print(f"{w} x {h}, {frames} frames in the page cache, N runs side by side into tmpfs, "
          f"{a.rounds} rounds (medians)")
    print(f"{'program':<10}{'N':>3}{'frames/s in all':>17}{'CPU ms/frame':>14}")
    for label in ("chromdn", "ffmpeg"):
        if label == "ffmpeg" and not shutil.which("ffmpeg"):
            continue
        for n in counts:
            walls, cpus = [], []
            for _ in range(a.rounds):
                outs = [f"/dev/shm/chromdn-side-{k}.yuv" for k in range(n)]
                cmds = [programs(a.build, w, h, prefix, out, [])[label if label == "ffmpeg" else "chromdn frame"]
                        for out in outs]
                before = os.times()
                start = time.perf_counter()
                procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in cmds]
                for p in procs:
                    p.wait()
                walls.append(time.perf_counter() - start)
                after = os.times()
                cpus.append((after.children_user - before.children_user) +
                            (after.children_system - before.children_system))
                for out in outs:
                    if os.path.exists(out):
                        os.remove(out)
            wall, cpu = statistics.median(walls), statistics.median(cpus)
            print(f"{label:<10}{n:>3}{n * frames / wall:>17.0f}{cpu * 1e3 / (n * frames):>14.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--frames", type=int, default=100)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--scaling", action="store_true")
    ap.add_argument("--tmp", default=tempfile.gettempdir(), help="folder for the frames (on disk)")
    ap.add_argument("--out", choices=["disk", "tmpfs", "pipe"], default="tmpfs")
    ap.add_argument("--cold", action="store_true")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--processes", metavar="N,N,...", help="runs side by side instead")
    a = ap.parse_args()
    a.also = [tuple(x.split("=", 1)) for x in a.also]
    cases = [tuple(map(int, a.size.split("x"))) + (a.frames,)]
    if a.scaling:  # about 400 MB of frames each
        cases = [(720, 576, 400), (1920, 1080, 100), (3840, 2160, 25), (7680, 4320, 7)]
    if a.processes:
        w, h, frames = cases[0]
        folder = tempfile.mkdtemp(prefix="chromdn-bench-", dir=a.tmp)
        try:
            side_by_side(a, w, h, frames, folder)
        finally:
            shutil.rmtree(folder)
        return
    for w, h, frames in cases:
        folder = tempfile.mkdtemp(prefix="chromdn-bench-", dir=a.tmp)
        out = {"disk": os.path.join(folder, "out.yuv"), "tmpfs": "/dev/shm/chromdn-bench.yuv",
               "pipe": "/dev/stdout"}[a.out]
        try:
            compare(a, w, h, frames, folder, out)
            print()
        finally:
            shutil.rmtree(folder)
            if a.out == "tmpfs" and os.path.exists(out):
                os.remove(out)


if __name__ == "__main__":
    main()
