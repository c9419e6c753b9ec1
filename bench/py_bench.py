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
frame, both ways; a call with new arrays beside one with out=; decimate_plane
on a 960 x 1080 chroma plane of bytes and of 10 and 16-bit words; 10-bit
I422 into I420_10 and into P010 (i422_to_nv12), new arrays each call; and, when
PyAV is installed, from_av beside i422_to_i420 on the planes of the same
1080p yuv422p and yuv422p10le frames, in each mode.

--before DIR times the module of another build (DIR/python) beside this
one's in the same rounds, for decimate_plane, P010 and from_av.

It needs numpy, so Debian's interpreter:

  /usr/bin/python3 bench/py_bench.py [--build build] [--before DIR] [--rounds 11] [--calls 50] [--threads 4]
"""
import argparse
import ctypes
import glob
import importlib.util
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


def load(build):
    """The module chromdn of a build folder, beside any other one loaded."""
    (path,) = glob.glob(os.path.join(build, "python", "chromdn*.so"))
    found = importlib.util.spec_from_file_location("chromdn", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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
    ap.add_argument("--before", help="another build folder whose module is timed beside this one's")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    chromdn = load(args.build)
    before = load(args.before) if args.before else None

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

    y, u, v = (rng.integers(0, 256, (h, n), dtype=np.uint8) for n in (w, w // 2, w // 2))
    for mode in ("frame", "field"):
        planes = chromdn.i422_to_i420(y, u, v, mode=mode)
        candidates = {
            "i422_to_i420, out=": lambda: chromdn.i422_to_i420(y, u, v, mode=mode, out=planes),
            "i422_to_i420, new": lambda: chromdn.i422_to_i420(y, u, v, mode=mode),
        }
        report(f"1920 x 1080 I422, {mode} mode: new arrays", timed(candidates, args.rounds, args.calls),
               "i422_to_i420, out=")

    for mode in ("frame", "field"):
        candidates = {}
        for bits in (8, 10, 16):
            plane = rng.integers(0, 1 << bits, (h, w // 2), dtype=np.uint8 if bits == 8 else np.uint16)
            out = chromdn.decimate_plane(plane, mode=mode, bits=bits)
            candidates[f"{bits} bits, out="] = (lambda p, o, b: lambda: chromdn.decimate_plane(
                p, mode=mode, bits=b, out=o))(plane, out, bits)
            candidates[f"{bits} bits, new"] = (lambda p, b: lambda: chromdn.decimate_plane(p, mode=mode, bits=b))(
                plane, bits)
            if bits == 8 and before:
                candidates["8 bits, out=, before"] = (lambda p, o: lambda: before.decimate_plane(p, mode=mode, out=o))(
                    plane, out)
        report(f"decimate_plane, 960 x 1080, {mode} mode", timed(candidates, args.rounds, args.calls), "8 bits, out=")

    # The same filter into P010's interleaved chroma: its ratio to planar
    # I420_10, new arrays each call.
    y10, u10, v10 = (rng.integers(0, 1024, (h, n), dtype=np.uint16) for n in (w, w // 2, w // 2))
    for mode in ("frame", "field"):
        candidates = {
            "i422_to_i420": lambda: chromdn.i422_to_i420(y10, u10, v10, mode=mode, bits=10),
            "i422_to_nv12": lambda: chromdn.i422_to_nv12(y10, u10, v10, mode=mode, bits=10),
        }
        if before:
            candidates["i422_to_i420, before"] = lambda: before.i422_to_i420(y10, u10, v10, mode=mode, bits=10)
            candidates["i422_to_nv12, before"] = lambda: before.i422_to_nv12(y10, u10, v10, mode=mode, bits=10)
        times = timed(candidates, args.rounds, args.calls)
        report(f"1920 x 1080 I422_10 to I420_10 and P010, {mode} mode", times, "i422_to_i420")
        if before:
            print(f"  P010 / I420_10: {times['i422_to_nv12'] / times['i422_to_i420']:.3f}, before "
                  f"{times['i422_to_nv12, before'] / times['i422_to_i420, before']:.3f}")

    try:
        import av
    except ImportError:
        print("from_av: PyAV is not installed (apt-get install python3-av)")
        return
    for fmt, dtype in (("yuv422p", np.uint8), ("yuv422p10le", np.uint16)):
        vf = av.VideoFrame(w, h, fmt)
        for p in vf.planes:
            np.frombuffer(p, np.uint8)[...] = rng.integers(0, 256, p.buffer_size, dtype=np.uint8)
        item = np.dtype(dtype).itemsize
        src = [np.frombuffer(p, dtype).reshape(-1, p.line_size // item)[:h, :(w if i == 0 else w // 2)]
               for i, p in enumerate(vf.planes)]
        bits = 8 if dtype == np.uint8 else 10
        for mode in ("frame", "field"):
            planes = chromdn.i422_to_i420(*src, mode=mode, bits=bits)
            candidates = {
                "i422_to_i420, out=": lambda: chromdn.i422_to_i420(*src, mode=mode, bits=bits, out=planes),
                "i422_to_i420, new": lambda: chromdn.i422_to_i420(*src, mode=mode, bits=bits),
                "from_av": lambda: chromdn.from_av(vf, mode=mode),
            }
            if before:
                candidates["from_av, before"] = lambda: before.from_av(vf, mode=mode)
            report(f"1920 x 1080 {fmt}, {mode} mode: PyAV's frame", timed(candidates, args.rounds, args.calls),
                   "i422_to_i420, out=")


if __name__ == "__main__":
    main()
