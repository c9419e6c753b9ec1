#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times the Python module beside the C library's own call, in one process.

On one 1080p UYVY frame converted into the same planes, made once, in each
mode:

  library         chromdn_uyvy_to_i420 of build/libchromdn.so, through ctypes
  module          chromdn.uyvy_to_i420(frame, mode=..., out=planes)

and, apart (a frame that other threads wrote last is slower to the next
call on this one, which would favour whatever does not follow them):

  module          the same
  module, N       the same with threads=N

each pair timed in alternating rounds (the order reversed every other
round), each a number of calls of each; prints the median time a frame,
its ratio to the first of the pair, and frames a second. Then the cost of a call itself, on a 16 x 2
frame, both ways; and from_av beside i422_to_i420 on a 1080p yuv422p frame
(PyAV 10 gets the frame's properties through VideoFrame.reformat, inside
from_av), when PyAV is installed.

It needs numpy, so Debian's interpreter:

  /usr/bin/python3 bench/py_bench.py [--build build] [--rounds 11] [--calls 50] [--threads 4]
"""
import argparse
import ctypes
import os
import statistics
import sys
import time

import numpy as np


def timed(candidates, rounds, calls):
    """The median seconds a call of each candidate (a function of no
    arguments), by name, from alternating rounds."""
    names = list(candidates)
    times = {n: [] for n in names}
    for r in range(rounds):
        for n in names if r % 2 == 0 else names[::-1]:
            f = candidates[n]
            start = time.perf_counter()
            for _ in range(calls):
                f()
            times[n].append((time.perf_counter() - start) / calls)
    return {n: statistics.median(t) for n, t in times.items()}


def library_call(lib, frame, planes, w, h, field):
    f = lib.chromdn_uyvy_to_i420
    f.argtypes = [ctypes.c_void_p, ctypes.c_int] * 4 + [ctypes.c_int] * 3
    f.restype = ctypes.c_int
    args = [frame.ctypes.data, frame.strides[0]]
    for p in planes:
        args += [p.ctypes.data, p.strides[0]]
    args += [w, h, field]

    def call():
        if f(*args) != 0:
            raise RuntimeError("chromdn_uyvy_to_i420 refused its arguments")
    return call


def report(title, times, base, frames_per_second=True):
    print(title)
    for name, t in times.items():
        fps = f"{1 / t:10.0f}" if frames_per_second else ""
        print(f"  {name:22} {t * 1e6:10.1f} us {t / times[base]:7.3f} {fps}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import chromdn

    lib = ctypes.CDLL(os.path.abspath(os.path.join(args.build, "libchromdn.so")))
    lib.chromdn_kernel_level.restype = ctypes.c_char_p
    assert lib.chromdn_kernel_level().decode() == chromdn.kernel_level()
    rng = np.random.default_rng(1)
    w, h = 1920, 1080
    frame = rng.integers(0, 256, (h, 2 * w), dtype=np.uint8)
    print(f"chromdn {chromdn.__version__}, {chromdn.kernel_level()} kernels; {os.cpu_count()} CPUs; "
          f"medians of {args.rounds} alternating rounds of {args.calls} calls")
    print(f"{'':24} {'a frame':>13} {'ratio':>7} {'frames/s':>10}")
    for mode in ("frame", "field"):
        planes = chromdn.uyvy_to_i420(frame, mode=mode)
        expected = tuple(p.copy() for p in planes)
        c = library_call(lib, frame, planes, w, h, int(mode == "field"))  # into the same arrays
        for p in planes:
            p[...] = 0
        c()
        assert all(np.array_equal(a, b) for a, b in zip(planes, expected))
        one = {
            "library (ctypes)": c,
            "module": lambda: chromdn.uyvy_to_i420(frame, mode=mode, out=planes),
        }
        report(f"1920 x 1080 UYVY to I420, {mode} mode", timed(one, args.rounds, args.calls), "library (ctypes)")
        # Apart: a frame that other threads wrote last is slower to the next call on this one.
        bands = {
            "module": one["module"],
            f"module, {args.threads} threads": lambda: chromdn.uyvy_to_i420(frame, mode=mode, out=planes,
                                                                            threads=args.threads),
        }
        report(f"  threads, {mode} mode", timed(bands, args.rounds, args.calls), "module")

    small = rng.integers(0, 256, (2, 32), dtype=np.uint8)
    planes = chromdn.uyvy_to_i420(small, mode="frame")
    candidates = {
        "library (ctypes)": library_call(lib, small, tuple(np.empty_like(p) for p in planes), 16, 2, 0),
        "module": lambda: chromdn.uyvy_to_i420(small, mode="frame", out=planes),
        "module, new arrays": lambda: chromdn.uyvy_to_i420(small, mode="frame"),
    }
    report("a call's own cost: 16 x 2", timed(candidates, args.rounds, 100 * args.calls), "library (ctypes)", False)

    try:
        import av
    except ImportError:
        print("from_av: PyAV is not installed (apt-get install python3-av)")
        return
    vf = av.VideoFrame(w, h, "yuv422p")
    for p in vf.planes:
        np.frombuffer(p, np.uint8)[...] = rng.integers(0, 256, p.buffer_size, dtype=np.uint8)
    src = [np.frombuffer(p, np.uint8).reshape(-1, p.line_size)[:h, :(w if i == 0 else w // 2)]
           for i, p in enumerate(vf.planes)]
    planes = chromdn.i422_to_i420(*src, mode="field")
    candidates = {
        "i422_to_i420, out=": lambda: chromdn.i422_to_i420(*src, mode="field", out=planes),
        "from_av": lambda: chromdn.from_av(vf, mode="field"),
    }
    report("1920 x 1080 yuv422p, field mode: PyAV's frame", timed(candidates, args.rounds, args.calls),
           "i422_to_i420, out=")


if __name__ == "__main__":
    main()
