# SPDX-License-Identifier: BSD-2-Clause
# What the Python module's tests share: the module from the build tree, the
# C library's own output (chromdn-stream, and convert_file, which calls
# chromdn_convert in every mode, chromdn-stream's two and a field alone,
# at any size), the layouts' plane sizes written out plainly, and
# pictures of random samples placed in memory in the ways the module takes.
import os
import subprocess
import sys
import zlib

import numpy as np
import pytest

sys.path.insert(0, os.environ.get("CHROMDN_PYTHON_DIR", ""))
import chromdn  # noqa: E402

STREAM = os.environ.get("CHROMDN_STREAM", "")
CONVERT = os.environ.get("CHROMDN_CONVERT", "")
SOURCE_DIR = os.environ.get("CHROMDN_SOURCE_DIR", "")

MODES = {"frame": 0, "field": 1, "top_field": 2, "bottom_field": 3}


class Layout:
    """A library format as the tests see it: planes, their rows and bytes."""

    def __init__(self, name, kind, bits, word, source):
        self.name, self.kind, self.bits, self.word, self.source = name, kind, bits, word, source

    @property
    def dtype(self):
        return np.uint16 if self.word == 2 else np.uint8

    def planes(self):
        return {"packed": 1, "v210": 1, "planar": 3, "semi": 2}[self.kind]

    def row_bytes(self, w, p):
        cw = (w + 1) // 2
        if self.kind == "packed":
            return 4 * cw * self.word
        if self.kind == "v210":
            return (w + 47) // 48 * 128
        if self.kind == "planar":
            return (w if p == 0 else cw) * self.word
        return (w if p == 0 else 2 * cw) * self.word

    def rows(self, h, p):
        return h if p == 0 or self.source else (h + 1) // 2

    def shape(self, w, h, p, pairs=False):
        """A plane's numpy shape: (rows, samples), or (rows, samples / 2, 2)."""
        n = self.row_bytes(w, p) // (1 if self.kind == "v210" else self.word)
        return (self.rows(h, p), n // 2, 2) if pairs else (self.rows(h, p), n)


LAYOUTS = {
    f.name: f
    for f in [
        Layout("uyvy", "packed", 8, 1, True),
        Layout("yuy2", "packed", 8, 1, True),
        Layout("y210", "packed", 10, 2, True),
        Layout("i422", "planar", 8, 1, True),
        Layout("i422_10", "planar", 10, 2, True),
        Layout("i422_12", "planar", 12, 2, True),
        Layout("i422_16", "planar", 16, 2, True),
        Layout("nv16", "semi", 8, 1, True),
        Layout("p210", "semi", 10, 2, True),
        Layout("v210", "v210", 10, 1, True),
        Layout("i420", "planar", 8, 1, False),
        Layout("i420_10", "planar", 10, 2, False),
        Layout("i420_12", "planar", 12, 2, False),
        Layout("i420_16", "planar", 16, 2, False),
        Layout("nv12", "semi", 8, 1, False),
        Layout("p010", "semi", 10, 2, False),
    ]
}


def random_planes(layout, w, h, rng, pairs=False):
    """A source's planes, tight, of random bytes (every word value too)."""
    out = []
    for p in range(layout.planes()):
        shape = layout.shape(w, h, p, pairs and (layout.kind == "packed" or p == 1))
        out.append(rng.integers(0, 1 << (8 * layout.word), shape, dtype=layout.dtype))
    return out


def planes_of(frame, layout):
    """A PyAV frame's planes as tight arrays (bytes) of the layout's rows."""
    out = []
    for p, plane in enumerate(frame.planes):
        rows, row_bytes = layout.rows(frame.height, p), layout.row_bytes(frame.width, p)
        out.append(np.frombuffer(plane, np.uint8).reshape(-1, plane.line_size)[:rows, :row_bytes].copy())
    return out


def library_convert(source, result, w, h, mode, planes):
    """convert_file's result planes (tight bytes) for tight source planes."""
    data = b"".join(np.ascontiguousarray(p).tobytes() for p in planes)
    run = subprocess.run([CONVERT, source, result, str(w), str(h), str(MODES[mode])], input=data,
                         capture_output=True, check=True)
    layout, at, out = LAYOUTS[result], 0, []
    for p in range(layout.planes()):
        n = layout.row_bytes(w, p) * layout.rows(h, p)
        out.append(run.stdout[at:at + n])
        at += n
    assert at == len(run.stdout)
    return out


def stream_raw(data, w, h, mode, layout="uyvy", result="i420"):
    """chromdn-stream --raw: one frame's bytes in a layout in, the result's out."""
    return subprocess.run([STREAM, "--raw", f"{w}x{h}", "--layout", layout, "--out-layout", result, "--mode", mode],
                          input=data, capture_output=True, check=True).stdout


def stream_y4m(y, u, v, mode):
    """chromdn-stream on a one-frame C422 stream: the 4:2:0 frame's bytes."""
    h, w = y.shape
    stream = f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C422\nFRAME\n".encode() + b"".join(
        np.ascontiguousarray(p).tobytes() for p in (y, u, v))
    out = subprocess.run([STREAM, "--mode", mode], input=stream, capture_output=True, check=True).stdout
    header, frame = out.split(b"\n", 1)
    assert b" C420mpeg2" in header
    marker, data = frame.split(b"\n", 1)
    assert marker.startswith(b"FRAME")
    return data


def place(a, how, fill=0):
    """A view holding a's samples, stored as `how` says: "tight" (a copy),
    "rows apart" (every other row of a larger array), "region" (inside a
    larger picture, away from its edges) or "bottom-up" (rows stored last
    first: a negative row stride)."""
    if how == "tight":
        return np.ascontiguousarray(a).copy()
    rows = a.shape[0]
    if how == "rows apart":
        big = np.full((2 * rows + 1,) + a.shape[1:], fill, a.dtype)
        view = big[1::2][:rows]
    elif how == "region":
        big = np.full((rows + 3, a.shape[1] + 5) + a.shape[2:], fill, a.dtype)
        view = big[2:2 + rows, 3:3 + a.shape[1]]
    elif how == "bottom-up":
        big = np.full(a.shape, fill, a.dtype)
        view = big[::-1]
    else:
        raise ValueError(how)
    view[...] = a
    return view


# Words a sentence does not end on: an article, a preposition, a
# conjunction, a relative word or a copula waiting for what follows.
DANGLING = {"a", "an", "the", "of", "to", "in", "on", "at", "by", "for", "with", "from", "as", "and", "or", "but",
            "that", "which", "whose", "is", "are", "be"}


def ends_its_sentence(text):
    """A message that stops where its sentence does, not at a word that
    waits for more."""
    return text.split()[-1].strip("'\".,;:").lower() not in DANGLING and not text.rstrip().endswith((",", ";", ":"))


@pytest.fixture
def rng(request):
    """Random samples, seeded by the test's name: the same every run."""
    return np.random.default_rng(zlib.crc32(request.node.nodeid.encode()))
