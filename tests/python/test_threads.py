# SPDX-License-Identifier: BSD-2-Clause
# Conversions at once: Python threads converting different frames, a frame
# cut into bands by threads=, and the GIL let go meanwhile.
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from conftest import LAYOUTS, chromdn, random_planes

# function, source layout, bits=, width= (for the layouts whose rows do not say it)
FUNCTIONS = [
    ("uyvy_to_i420", "uyvy", None),
    ("uyvy_to_nv12", "uyvy", None),
    ("yuy2_to_i420", "y210", 10),
    ("i422_to_i420", "i422", None),
    ("i422_to_i420", "i422_12", 12),
    ("i422_to_nv12", "i422_10", 10),
    ("nv16_to_nv12", "nv16", None),
    ("nv16_to_i420", "p210", 10),
    ("v210_to_nv12", "v210", None),
]


def call(fn, src, planes, w, bits, **kw):
    if bits:
        kw["bits"] = bits
    if src in ("uyvy", "yuy2", "y210", "v210"):
        kw["width"] = w
    return [np.ascontiguousarray(p).tobytes() for p in getattr(chromdn, fn)(*planes, **kw)]


@pytest.mark.parametrize("mode", ["frame", "field", "top_field", "bottom_field"])
@pytest.mark.parametrize("size", [(22, 517), (38, 23), (10, 5), (2, 1)], ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("fn,src,bits", FUNCTIONS, ids=[f"{f}-{s}" for f, s, _ in FUNCTIONS])
def test_bands_give_the_bytes_of_one_call(fn, src, bits, size, mode, rng):
    """threads=1 .. 8, on pictures of 259 chroma rows (more bands than
    threads), 12, 3 and 1 (fewer rows than threads)."""
    w, h = size
    planes = random_planes(LAYOUTS[src], w, h, rng)
    one = call(fn, src, planes, w, bits, mode=mode)
    for threads in range(2, 9):
        assert call(fn, src, planes, w, bits, mode=mode, threads=threads) == one, threads


@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("bits", [8, 12])
def test_plane_bands_give_the_bytes_of_one_call(bits, mode, rng):
    plane = rng.integers(0, 1 << bits, (41, 33), dtype=np.uint8 if bits == 8 else np.uint16)
    one = chromdn.decimate_plane(plane, mode=mode, bits=bits)
    for threads in range(2, 9):
        assert np.array_equal(chromdn.decimate_plane(plane, mode=mode, bits=bits, threads=threads), one), threads


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or not os.path.isdir("/proc/self/task"),
                    reason="no sched_setaffinity to give the process CPUs, or no /proc/self/task to count threads in")
def test_threads_0_is_one_a_processor(rng):
    """threads=0 converts in as many threads as the process has processors
    (as the element's n-threads=0): with three, such a call starts two
    workers beside the calling thread, and gives the bytes of one thread."""
    frame = random_planes(LAYOUTS["uyvy"], 640, 600, rng)[0]
    one = call("uyvy_to_i420", "uyvy", [frame], 640, None, mode="field")
    code = ("import os, sys; sys.path.insert(0, sys.argv[1]); import numpy as np, chromdn\n"
            "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:3])\n"
            "frame = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(600, 1280)\n"
            "before = len(os.listdir('/proc/self/task'))\n"
            "planes = chromdn.uyvy_to_i420(frame, mode='field', threads=0)\n"
            "sys.stdout.buffer.write(b''.join(p.tobytes() for p in planes))\n"
            "sys.stderr.write(str(len(os.listdir('/proc/self/task')) - before))\n")
    if len(os.sched_getaffinity(0)) < 3:
        pytest.skip("fewer than three processors")
    run = subprocess.run([sys.executable, "-c", code, os.path.dirname(chromdn.__file__)], input=frame.tobytes(),
                         capture_output=True, check=True)
    assert run.stdout == b"".join(one)
    assert int(run.stderr) == 2  # workers started, beside the calling thread


def test_python_threads_convert_at_once(rng):
    """Eight Python threads, each converting its own frames (of several
    layouts and modes, some cut into bands) at the same moment, get the
    bytes that one thread gets converting them in turn."""
    jobs = []
    for i in range(8):
        fn, src, bits = FUNCTIONS[i % len(FUNCTIONS)]
        w, h = 720 + 2 * i, 288 + i
        jobs.append((fn, src, bits, w, random_planes(LAYOUTS[src], w, h, rng), ["frame", "field"][i % 2], 1 + i % 3))
    expected = [call(fn, src, planes, w, bits, mode=mode) for fn, src, bits, w, planes, mode, _ in jobs]
    start = threading.Barrier(len(jobs))
    results = [None] * len(jobs)

    def work(i):
        fn, src, bits, w, planes, mode, threads = jobs[i]
        start.wait()
        results[i] = [call(fn, src, planes, w, bits, mode=mode, threads=threads) for _ in range(10)]

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    for i, runs in enumerate(results):
        assert runs is not None, f"thread {i} failed"
        assert all(r == expected[i] for r in runs), f"thread {i}"


def test_the_gil_is_let_go_while_converting(rng):
    """With the interpreter switching threads only when one lets go of the
    GIL, another thread counts while a conversion runs: it gets the GIL
    only because the conversion let go of it."""
    frame = random_planes(LAYOUTS["uyvy"], 3840, 1080, rng)[0]
    out = chromdn.uyvy_to_i420(frame, mode="field")
    counted = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            counted[0] += 1
            time.sleep(0)  # lets go of the GIL, and takes it again

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        seen = False
        for _ in range(200):  # the counter may not get a CPU in every call
            before = counted[0]
            chromdn.uyvy_to_i420(frame, mode="field", out=out)
            if counted[0] != before:
                seen = True
                break
    finally:
        done.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert seen


def threads_running():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="no /proc/self/task to count threads in")
def test_a_forked_child_has_workers_of_its_own(rng):
    """Bands run on workers kept from call to call, which a child made by
    fork() (as multiprocessing makes its workers) does not inherit: it
    starts its own, and gets the bytes of one call."""
    frame = random_planes(LAYOUTS["uyvy"], 640, 90, rng)[0]
    one = call("uyvy_to_i420", "uyvy", [frame], 640, None, mode="field")
    assert call("uyvy_to_i420", "uyvy", [frame], 640, None, mode="field", threads=4) == one
    assert threads_running() >= 4  # this one and three workers
    pid = os.fork()
    if pid == 0:  # the child: a minute at most, then SIGALRM ends it
        signal.alarm(60)
        alone = threads_running() == 1
        same = call("uyvy_to_i420", "uyvy", [frame], 640, None, mode="field", threads=4) == one
        os._exit(0 if alone and same and threads_running() >= 4 else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
