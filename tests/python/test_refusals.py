# SPDX-License-Identifier: BSD-2-Clause
# Every refusal in one table: what is passed, the exception, the words of
# its message. Each call is given out= arrays filled with a pattern (or bad
# ones of its own, filled the same way), and none of them may have changed.
import re

import numpy as np
import pytest

from conftest import chromdn, ends_its_sentence

FILL = 0x5A
W, H = 8, 4  # the pictures' size: chroma 4 wide, 4:2:0 chroma 2 rows


class Picture:
    """Sources of a W x H picture in each layout, and out= arrays, every one
    made here noted, so that the test can see that none was written."""

    def __init__(self, rng):
        self.made = []
        self.frame = rng.integers(0, 256, (H, 2 * W), dtype=np.uint8)  # UYVY
        self.y = rng.integers(0, 256, (H, W), dtype=np.uint8)
        self.u = rng.integers(0, 256, (H, W // 2), dtype=np.uint8)
        self.v = rng.integers(0, 256, (H, W // 2), dtype=np.uint8)
        self.y16, self.u16, self.v16 = (p.astype(np.uint16) * 4 for p in (self.y, self.u, self.v))
        self.uv16 = rng.integers(0, 1 << 16, (H, W), dtype=np.uint16)
        self.v210 = rng.integers(0, 256, (H, 128), dtype=np.uint8)

    def new(self, shape, dtype=np.uint8):
        a = np.full(shape, FILL, dtype)
        self.made.append(a)
        return a

    def i420(self, dtype=np.uint8):
        return (self.new((H, W), dtype), self.new((H // 2, W // 2), dtype), self.new((H // 2, W // 2), dtype))

    def nv12(self, dtype=np.uint8):
        return (self.new((H, W), dtype), self.new((H // 2, W // 2, 2), dtype))

    def read_only(self, shape):
        a = self.new(shape)
        a.flags.writeable = False
        return a


def strided(a):
    """a's samples, every other one of a wider array's rows."""
    wide = np.zeros((a.shape[0], 2 * a.shape[1]), a.dtype)
    wide[:, ::2] = a
    return wide[:, ::2]


def odd_address(a):
    """a's words, one byte into a buffer: not at an even address."""
    buffer = np.zeros(a.nbytes + 1, np.uint8)
    words = np.frombuffer(buffer, a.dtype, count=a.size, offset=1).reshape(a.shape)
    words[...] = a
    return words


def over_frame(p):
    """out= whose luma plane lies inside the source frame's memory."""
    y = p.frame.reshape(-1)[:H * W].reshape(H, W)
    return (y, p.new((2, 4)), p.new((2, 4)))


def shared_chroma(p):
    y, u, _ = p.i420()
    return (y, u, u)


REFUSALS = [
    # dtypes: TypeError
    ("float samples", lambda p: chromdn.uyvy_to_i420(p.frame.astype(np.float32), mode="frame", out=p.i420()),
     TypeError, "frame: dtype uint8 expected, got float32"),
    ("signed words", lambda p: chromdn.i422_to_i420(p.y16.astype(np.int16), p.u16, p.v16, mode="frame", bits=10,
                                               out=p.i420(np.uint16)),
     TypeError, "y: dtype uint8, or uint16 with bits=10, 12 or 16, expected, got int16"),
    ("big-endian words", lambda p: chromdn.i422_to_i420(p.y16.astype(">u2"), p.u16, p.v16, mode="frame", bits=10,
                                                   out=p.i420(np.uint16)),
     TypeError, "y: dtype uint8, or uint16 with bits=10, 12 or 16, expected, got >u2"),
    ("planes of two dtypes", lambda p: chromdn.i422_to_i420(p.y, p.u, p.v16, mode="field", out=p.i420()),
     TypeError, r"v: dtype uint8 expected \(as y\), got uint16"),
    ("out of another dtype", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", out=p.i420(np.uint16)),
     TypeError, r"out\[0\] \(y\): dtype uint8 expected, got uint16"),
    ("v210 as words", lambda p: chromdn.v210_to_i420(p.v210.view(np.uint16), mode="frame", width=W,
                                                 out=p.i420(np.uint16)),
     TypeError, r"frame: dtype uint8 expected \(the bytes of v210 rows\), got uint16"),
    ("a plane of words without bits", lambda p: chromdn.decimate_plane(p.u16, mode="frame",
                                                                        out=p.new((2, 4), np.uint16)),
     ValueError, "plane: uint16 samples need bits=10, 12 or 16, the depth the words hold"),
    ("a plane of floats", lambda p: chromdn.decimate_plane(p.u.astype(np.float32), mode="frame", out=p.new((2, 4))),
     TypeError, "plane: dtype uint8, or uint16 with bits=10, 12 or 16, expected, got float32"),
    ("a plane of words into bytes", lambda p: chromdn.decimate_plane(p.u16, mode="frame", bits=10, out=p.new((2, 4))),
     TypeError, r"out: dtype uint16 expected, got uint8"),
    ("a plane of 9-bit words", lambda p: chromdn.decimate_plane(p.u16, mode="field", bits=9,
                                                                 out=p.new((2, 4), np.uint16)),
     ValueError, "bits=9: plane samples in uint16 words have 10, 12 or 16 bits"),
    ("a list", lambda p: chromdn.uyvy_to_i420(p.frame.tolist(), mode="frame", out=p.i420()),
     TypeError, "frame: a numpy array expected, got list"),
    ("bytes", lambda p: chromdn.decimate_plane(p.u.tobytes(), mode="frame", out=p.new((2, 4))),
     TypeError, "plane: a numpy array expected, got bytes"),
    # depths: ValueError
    ("words without bits", lambda p: chromdn.i422_to_i420(p.y16, p.u16, p.v16, mode="frame", out=p.i420(np.uint16)),
     ValueError, "y: uint16 samples need bits=10, 12 or 16, the depth the words hold"),
    ("bits for bytes", lambda p: chromdn.i422_to_i420(p.y, p.u, p.v, mode="frame", bits=10, out=p.i420()),
     ValueError, r"bits=10 is for uint16 samples; y is uint8 \(8 bits\)"),
    ("bits the layout has not", lambda p: chromdn.nv16_to_i420(p.y16, p.uv16, mode="frame", bits=12,
                                                           out=p.i420(np.uint16)),
     ValueError, "bits=12: nv16 samples in uint16 words have 10 bits"),
    ("a 12-bit NV12", lambda p: chromdn.i422_to_nv12(p.y16, p.u16, p.v16, mode="frame", bits=12, out=p.nv12(np.uint16)),
     ValueError, "i422_to_nv12: no result with interleaved chroma has 12 bits .*i422_to_i420 gives 12-bit planar"),
    # dimensions and shapes: ValueError
    ("a 1-D frame", lambda p: chromdn.uyvy_to_i420(p.frame.reshape(-1), mode="frame", out=p.i420()),
     ValueError, r"frame: a 2-D array \(H, 4 \* groups\) or 3-D \(H, 2 \* groups, 2\) expected, got 1-D"),
    ("3-D luma", lambda p: chromdn.i422_to_i420(p.y.reshape(H, W // 2, 2), p.u, p.v, mode="frame", out=p.i420()),
     ValueError, r"y: a 2-D array \(H, W\) expected, got 3-D of shape \(4, 4, 2\)"),
    ("3-D planar chroma", lambda p: chromdn.i422_to_i420(p.y, p.u.reshape(H, 2, 2), p.v, mode="frame", out=p.i420()),
     ValueError, r"u: a 2-D array of shape \(4, 4\) expected for an 8 x 4 picture, got 3-D"),
    ("half a group", lambda p: chromdn.uyvy_to_i420(p.frame[:, :15], mode="frame", out=p.i420()),
     ValueError, r"frame: rows of whole groups of four samples .* got \(4, 15\)"),
    ("triples", lambda p: chromdn.uyvy_to_i420(np.zeros((H, 4, 3), np.uint8), mode="frame", out=p.i420()),
     ValueError, r"frame: rows of whole groups of four samples .* got \(4, 4, 3\)"),
    ("a width the rows do not hold", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", width=5, out=p.i420()),
     ValueError, "width=5 does not fit rows of 4 groups: 7 or 8 expected"),
    ("chroma too narrow", lambda p: chromdn.i422_to_i420(p.y, p.u[:, :3], p.v, mode="frame", out=p.i420()),
     ValueError, r"u: shape \(4, 4\) expected for an 8 x 4 picture, got \(4, 3\)"),
    ("4:2:0 chroma as a source", lambda p: chromdn.i422_to_i420(p.y, p.u[:2], p.v[:2], mode="frame", out=p.i420()),
     ValueError, r"u: shape \(4, 4\) expected for an 8 x 4 picture, got \(2, 4\)"),
    ("interleaved chroma too short", lambda p: chromdn.nv16_to_nv12(p.y, p.frame[:, :7], mode="frame", out=p.nv12()),
     ValueError, r"uv: shape \(4, 8\) or \(4, 4, 2\) expected for an 8 x 4 picture, got \(4, 7\)"),
    ("an odd v210 width", lambda p: chromdn.v210_to_i420(p.v210, mode="frame", width=7, threads=4,
                                                     out=p.i420(np.uint16)),
     ValueError, r"v210_to_i420: a width the format cannot lay out \(v210 takes even widths only\)"),
    ("v210 rows too short", lambda p: chromdn.v210_to_i420(p.v210[:, :100], mode="frame", width=W, out=p.i420(np.uint16)),
     ValueError, r"frame: shape \(4, 128\) expected for an 8 x 4 picture, got \(4, 100\)"),
    ("v210 without a width", lambda p: chromdn.v210_to_nv12(p.v210, mode="frame", out=p.nv12(np.uint16)),
     TypeError, r"v210_to_nv12\(\) needs width="),
    ("too wide", lambda p: chromdn.uyvy_to_i420(np.zeros((1, 4 * 8193), np.uint8), mode="frame"),
     ValueError, "uyvy_to_i420: a width or height past 16384"),
    ("too tall", lambda p: chromdn.decimate_plane(np.zeros((16385, 1), np.uint8), mode="field"),
     ValueError, "decimate_plane: a width or height past 16384"),
    ("words too wide", lambda p: chromdn.decimate_plane(np.zeros((1, 16385), np.uint16), mode="field", bits=16),
     ValueError, "decimate_plane: a width or height past 16384"),
    ("a width past the largest", lambda p: chromdn.v210_to_i420(p.v210, mode="frame", width=2**70,
                                                                 out=p.i420(np.uint16)),
     ValueError, "v210_to_i420: a width or height past 16384"),
    # strides and addresses: ValueError
    ("words at an odd address", lambda p: chromdn.i422_to_i420(odd_address(p.y16), p.u16, p.v16, mode="frame", bits=10,
                                                                out=p.i420(np.uint16)),
     ValueError, "i422_to_i420: a plane of 16-bit words at an odd address or with an odd stride"),
    ("every other sample", lambda p: chromdn.uyvy_to_i420(strided(p.frame), mode="frame", out=p.i420()),
     ValueError, r"frame: the samples of each row must be adjacent, left to right \(strides \(any, 1\)\), "
                 r"got strides \(32, 2\)"),
    ("Fortran order", lambda p: chromdn.i422_to_i420(np.asfortranarray(p.y), p.u, p.v, mode="frame", out=p.i420()),
     ValueError, r"y: the samples of each row must be adjacent, .* got strides \(1, 4\)"),
    ("rows right to left", lambda p: chromdn.i422_to_i420(p.y[:, ::-1], p.u, p.v, mode="frame", out=p.i420()),
     ValueError, r"y: the samples of each row must be adjacent"),
    ("pairs apart", lambda p: chromdn.nv16_to_i420(p.y, np.zeros((H, 8, 2), np.uint8)[:, ::2], mode="frame",
                                              out=p.i420()),
     ValueError, r"uv: the samples of each row must be adjacent, left to right \(strides \(any, 2, 1\)\)"),
    ("one row for all", lambda p: chromdn.i422_to_i420(p.y, np.broadcast_to(p.u[:1], p.u.shape), p.v, mode="frame",
                                                  out=p.i420()),
     ValueError, "u: rows 4 bytes long must lie at least that far apart, got a row stride of 0 bytes"),
    ("planes stored both ways up", lambda p: chromdn.i422_to_i420(p.y[::-1], p.u, p.v, mode="field", out=p.i420()),
     ValueError, r"u and y run opposite ways .* the planes of a picture must be stored the same way up"),
    ("a bottom-up plane result", lambda p: chromdn.decimate_plane(p.u, mode="frame", out=p.new((2, 4))[::-1]),
     ValueError, "out: the plane function writes its result top-down: a positive row stride expected, got -4"),
    # out=: ValueError, TypeError
    ("read-only out", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame",
                                                out=(p.read_only((H, W)), p.new((2, 4)), p.new((2, 4)))),
     ValueError, r"out\[0\] \(y\): the array is read-only"),
    ("out over the source", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", out=over_frame(p)),
     ValueError, r"out\[0\] \(y\) overlaps frame: the memory the result is written to may not hold a source"),
    ("out in the plane", lambda p: chromdn.decimate_plane(p.u, mode="frame", out=p.u[1:3]),
     ValueError, "out overlaps plane"),
    ("one array for two planes", lambda p: chromdn.i422_to_i420(p.y, p.u, p.v, mode="frame", out=shared_chroma(p)),
     ValueError, r"out\[1\] \(u\) overlaps out\[2\] \(v\)"),
    ("out too short", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", out=(p.new((3, W)), p.new((2, 4)),
                                                                           p.new((2, 4)))),
     ValueError, r"out\[0\] \(y\): shape \(4, 8\) expected for an 8 x 4 picture, got \(3, 8\)"),
    ("out chroma too narrow", lambda p: chromdn.yuy2_to_i420(p.frame, mode="frame", out=(p.new((H, W)), p.new((2, 4)),
                                                                                   p.new((2, 3)))),
     ValueError, r"out\[2\] \(v\): shape \(2, 4\) expected for an 8 x 4 picture, got \(2, 3\)"),
    ("out of 4:2:2 chroma", lambda p: chromdn.nv16_to_nv12(p.y, p.frame[:, :8], mode="frame",
                                                      out=(p.new((H, W)), p.new((H, 4, 2)))),
     ValueError, r"out\[1\] \(uv\): shape \(2, 8\) or \(2, 4, 2\) expected for an 8 x 4 picture, got \(4, 4, 2\)"),
    ("two arrays for three planes", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", out=p.nv12()),
     ValueError, "out: 3 arrays expected, got 2"),
    ("one array for three planes", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", out=p.new((H, W))),
     TypeError, "out: a tuple of 3 arrays expected, got ndarray"),
    # mode, threads, arguments
    ("no mode", lambda p: chromdn.uyvy_to_i420(p.frame, out=p.i420()),
     TypeError, r"uyvy_to_i420\(\) needs mode='frame' or mode='field': there is no default"),
    ("an unknown mode", lambda p: chromdn.nv16_to_i420(p.y, p.frame[:, :8], mode="fields", out=p.i420()),
     ValueError, "mode: 'frame', 'field', 'top_field' or 'bottom_field' expected, got 'fields'"),
    ("a mode number", lambda p: chromdn.uyvy_to_i420(p.frame, mode=1, out=p.i420()),
     TypeError, "mode: 'frame', 'field', 'top_field' or 'bottom_field' expected, got 1"),
    ("one field to the plane function", lambda p: chromdn.decimate_plane(p.u, mode="top_field", out=p.new((2, 4))),
     ValueError, "mode: 'frame' or 'field' expected, got 'top_field'"),
    ("negative threads", lambda p: chromdn.uyvy_to_i420(p.frame, mode="field", threads=-1, out=p.i420()),
     ValueError, r"threads: from 0 \(one a processor\) to 64 expected, got -1"),
    ("too many threads", lambda p: chromdn.i422_to_i420(p.y, p.u, p.v, mode="field", threads=65, out=p.i420()),
     ValueError, r"threads: from 0 \(one a processor\) to 64 expected, got 65"),
    ("threads as a float", lambda p: chromdn.uyvy_to_i420(p.frame, mode="field", threads=2.0, out=p.i420()),
     TypeError, r"threads: a whole number from 0 \(one a processor\) to 64 expected, got 2.0"),
    ("threads past any int", lambda p: chromdn.uyvy_to_i420(p.frame, mode="field", threads=2**70, out=p.i420()),
     ValueError, r"threads: from 0 \(one a processor\) to 64 expected, got 1180591620717411303424"),
    ("cold as a word", lambda p: chromdn.uyvy_to_i420(p.frame, mode="field", cold="yes", out=p.i420()),
     TypeError, "cold: True or False expected, got 'yes'"),
    ("cold as a number", lambda p: chromdn.i422_to_nv12(p.y16, p.u16, p.v16, mode="frame", bits=10, cold=1,
                                                    out=p.nv12(np.uint16)),
     TypeError, "cold: True or False expected, got 1"),
    ("cold as None", lambda p: chromdn.decimate_plane(p.u16, mode="field", bits=12, cold=None,
                                                      out=p.new((2, 4), np.uint16)),
     TypeError, "cold: True or False expected, got None"),
    ("a keyword the function has not", lambda p: chromdn.uyvy_to_i420(p.frame, mode="frame", bits=8, out=p.i420()),
     TypeError, r"uyvy_to_i420\(\) got an unexpected keyword argument 'bits'"),
    ("a plane too many", lambda p: chromdn.nv16_to_nv12(p.y, p.u, p.v, mode="frame", out=p.nv12()),
     TypeError, r"nv16_to_nv12\(\) takes 2 positional arguments but 3 were given"),
    # the interlace watch
    ("a picture of another size", lambda p: chromdn.watch_interlace([p.y, p.u]),
     ValueError, r"pictures\[1\]: a 4 x 4 picture, where the first was an 8 x 4 picture"),
    ("a picture as a list", lambda p: chromdn.watch_interlace([p.y, p.y.tolist()]),
     TypeError, r"pictures\[1\]: a numpy array \(a luma plane\) or an av.VideoFrame expected, got list"),
    ("one array for the pictures", lambda p: chromdn.watch_interlace(p.y),
     TypeError, "pictures: an iterable of luma planes or PyAV frames expected, got ndarray"),
    ("luma words without bits", lambda p: chromdn.watch_interlace([p.y16]),
     ValueError, r"pictures\[0\]: uint16 samples need bits=10, 12 or 16, the depth the words hold"),
    ("packed samples for luma", lambda p: chromdn.watch_interlace([p.frame.reshape(H, W, 2)]),
     ValueError, r"pictures\[0\]: a 2-D luma plane \(H, W\) expected, got 3-D of shape \(4, 8, 2\)"),
    ("a plane twice", lambda p: chromdn.decimate_plane(p.u, plane=p.u, mode="frame", out=p.new((2, 4))),
     TypeError, r"decimate_plane\(\) got multiple values for argument 'plane'"),
    ("a plane left out", lambda p: chromdn.i422_to_i420(p.y, p.u, mode="frame", out=p.i420()),
     TypeError, r"i422_to_i420\(\) missing required argument: 'v'"),
]


@pytest.mark.parametrize("call,error,message", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_refused_with_nothing_written(call, error, message, rng):
    p = Picture(rng)
    sources = [a.copy() for a in (p.frame, p.y, p.u, p.v, p.y16, p.u16, p.v16, p.uv16, p.v210)]
    with pytest.raises(error, match=message) as raised:
        call(p)
    assert type(raised.value) is error  # not a subclass standing in for it
    assert all((a == FILL).all() for a in p.made)
    assert all(np.array_equal(a, b) for a, b in
               zip(sources, (p.frame, p.y, p.u, p.v, p.y16, p.u16, p.v16, p.uv16, p.v210)))


def test_every_refusal_message_is_one_whole_line():
    """Messages are read in tracebacks and logs: one line each, naming the
    argument or the function, and ending where the sentence ends."""
    for name, call, error, _ in REFUSALS:
        with pytest.raises(error) as raised:
            call(Picture(np.random.default_rng(0)))
        text = str(raised.value)
        assert "\n" not in text, name
        assert re.match(r"(frame|plane|pictures|y|u|v|uv|out|mode|threads|cold|bits|width|\w+_to_\w+|decimate_plane)\b",
                        text), name
        assert ends_its_sentence(text), (name, text)
