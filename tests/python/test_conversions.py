# SPDX-License-Identifier: BSD-2-Clause
# Every function of the module against the C library's own output:
# convert_file (chromdn_convert) in every mode, on a table of sizes (odd
# ones, one row, none), and chromdn-stream, its raw frames in every layout
# and its YUV4MPEG2 streams, in the two modes it has; and the same bytes
# whatever way the arrays lie in memory, with nothing written outside the
# result's views.
import numpy as np
import pytest

from conftest import LAYOUTS, chromdn, library_convert, place, random_planes, stream_raw, stream_y4m

# function, source layout, result layout, bits=
CASES = [
    ("uyvy_to_i420", "uyvy", "i420", None),
    ("uyvy_to_nv12", "uyvy", "nv12", None),
    ("yuy2_to_i420", "yuy2", "i420", None),
    ("yuy2_to_i420", "y210", "i420_10", 10),
    ("yuy2_to_nv12", "yuy2", "nv12", None),
    ("yuy2_to_nv12", "y210", "p010", 10),
    ("i422_to_i420", "i422", "i420", None),
    ("i422_to_i420", "i422_10", "i420_10", 10),
    ("i422_to_i420", "i422_12", "i420_12", 12),
    ("i422_to_i420", "i422_16", "i420_16", 16),
    ("i422_to_nv12", "i422", "nv12", None),
    ("i422_to_nv12", "i422_10", "p010", 10),
    ("nv16_to_i420", "nv16", "i420", None),
    ("nv16_to_i420", "p210", "i420_10", 10),
    ("nv16_to_nv12", "nv16", "nv12", None),
    ("nv16_to_nv12", "p210", "p010", 10),
    ("v210_to_i420", "v210", "i420_10", None),
    ("v210_to_nv12", "v210", "p010", None),
]
CASE_IDS = [f"{fn}-{src}" for fn, src, _, _ in CASES]
SIZES = [(1, 1), (2, 1), (1, 2), (3, 5), (7, 5), (8, 3), (16, 9), (33, 17), (98, 31), (0, 3), (4, 0)]
MODES = ["frame", "field", "top_field", "bottom_field"]


def picture_size(src, w, h):
    """v210 takes even widths only: an odd one becomes the next."""
    return (w + (w % 2), h) if src == "v210" else (w, h)


def convert(fn, src, planes, w, mode, bits, **kw):
    kind = LAYOUTS[src].kind
    if bits is not None:
        kw["bits"] = bits
    if kind == "v210" or (kind == "packed" and w % 2):
        kw["width"] = w
    return getattr(chromdn, fn)(*planes, mode=mode, **kw)


def as_bytes(planes):
    return [np.ascontiguousarray(p).tobytes() for p in planes]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("size", SIZES, ids=[f"{w}x{h}" for w, h in SIZES])
@pytest.mark.parametrize("fn,src,dst,bits", CASES, ids=CASE_IDS)
def test_matches_the_library(fn, src, dst, bits, size, mode, rng):
    w, h = picture_size(src, *size)
    planes = random_planes(LAYOUTS[src], w, h, rng)
    got = convert(fn, src, planes, w, mode, bits)
    out = LAYOUTS[dst]
    assert [p.shape for p in got] == [out.shape(w, h, p, pairs=out.kind == "semi" and p == 1)
                                      for p in range(out.planes())]
    assert all(p.dtype == out.dtype for p in got)
    assert as_bytes(got) == library_convert(src, dst, w, h, mode, planes)


STREAM_SIZES = [(1, 1), (3, 5), (7, 5), (16, 9), (33, 17), (720, 37)]


@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("size", STREAM_SIZES, ids=[f"{w}x{h}" for w, h in STREAM_SIZES])
@pytest.mark.parametrize("fn,src,dst,bits", CASES, ids=CASE_IDS)
def test_matches_the_stream_tool(fn, src, dst, bits, size, mode, rng):
    """chromdn-stream --raw, in the layouts of each function."""
    w, h = picture_size(src, *size)
    planes = random_planes(LAYOUTS[src], w, h, rng)
    got = b"".join(as_bytes(convert(fn, src, planes, w, mode, bits)))
    assert got == stream_raw(b"".join(as_bytes(planes)), w, h, mode, src, dst)


@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("size", STREAM_SIZES, ids=[f"{w}x{h}" for w, h in STREAM_SIZES])
def test_planar_and_plane_functions_match_the_stream_tool_on_y4m(size, mode, rng):
    """chromdn-stream on a YUV4MPEG2 stream: i422_to_i420, and the plane
    function on its chroma planes."""
    w, h = size
    y, u, v = random_planes(LAYOUTS["i422"], w, h, rng)
    tool = stream_y4m(y, u, v, mode)
    assert b"".join(as_bytes(chromdn.i422_to_i420(y, u, v, mode=mode))) == tool
    luma, chroma = w * h, (w + 1) // 2 * ((h + 1) // 2)
    assert chromdn.decimate_plane(u, mode=mode).tobytes() == tool[luma:luma + chroma]
    assert chromdn.decimate_plane(v, mode=mode).tobytes() == tool[luma + chroma:]


ARRANGEMENTS = ["tight", "rows apart", "region", "bottom-up"]


@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("into", ARRANGEMENTS)
@pytest.mark.parametrize("source", ARRANGEMENTS + ["pairs"])
@pytest.mark.parametrize("fn,src,dst,bits", CASES, ids=CASE_IDS)
def test_arrays_are_taken_where_they_lie(fn, src, dst, bits, source, into, mode, rng):
    """Views of larger arrays, bottom-up ones, and the 3-D form of
    interleaved samples give the bytes of tight arrays, and out= is written
    inside its views only."""
    layout = LAYOUTS[src]
    if source == "pairs" and layout.kind in ("planar", "v210"):
        pytest.skip(f"{src} has no interleaved plane")
    w, h = picture_size(src, 13, 11)
    planes = random_planes(layout, w, h, rng, pairs=source == "pairs")
    expected = library_convert(src, dst, w, h, mode, planes)
    views = [place(p, "tight" if source == "pairs" else source) for p in planes]
    result, fill = LAYOUTS[dst], 0xA5
    out = tuple(place(np.zeros(result.shape(w, h, p, pairs=result.kind == "semi" and p == 1), result.dtype), into,
                      fill) for p in range(result.planes()))
    got = convert(fn, src, views, w, mode, bits, out=out)
    assert all(g is o for g, o in zip(got, out))
    assert as_bytes(out) == expected
    for p in out:  # the larger arrays' other samples are as they were
        if p.base is not None:
            p[...] = fill
            assert (p.base == fill).all()


@pytest.mark.parametrize("arrangement", ["rows apart", "region", "bottom-up"])
@pytest.mark.parametrize("mode", ["frame", "field"])
def test_decimate_plane_takes_views(arrangement, mode, rng):
    plane = rng.integers(0, 256, (29, 17), dtype=np.uint8)
    expected = chromdn.decimate_plane(plane, mode=mode)
    got = chromdn.decimate_plane(place(plane, arrangement), mode=mode,
                                 out=place(np.zeros_like(expected), "tight" if arrangement == "bottom-up"
                                           else arrangement))
    assert np.array_equal(got, expected)
    # Its rows against the stream tool's, for this plane as the chroma of a 34 x 29 picture.
    luma = rng.integers(0, 256, (29, 34), dtype=np.uint8)
    tool = stream_y4m(luma, plane, plane, mode)
    assert expected.tobytes() == tool[34 * 29:34 * 29 + expected.size]


def test_nv12_results_in_both_shapes(rng):
    """A (rows, 2 * cw) out= for interleaved chroma gets the bytes of the
    (rows, cw, 2) result."""
    y, u, v = random_planes(LAYOUTS["i422"], 9, 7, rng)
    ref = chromdn.i422_to_nv12(y, u, v, mode="field")
    flat = (np.zeros((7, 9), np.uint8), np.zeros((4, 10), np.uint8))
    chromdn.i422_to_nv12(y, u, v, mode="field", out=flat)
    assert as_bytes(flat) == as_bytes(ref)
    assert ref[1].shape == (4, 5, 2)
    assert np.array_equal(ref[1][..., 0], chromdn.i422_to_i420(y, u, v, mode="field")[1])


PLANE_SIZES = [(1, 1), (1, 6), (2, 5), (7, 9), (33, 17), (64, 40)]


@pytest.mark.parametrize("arrangement", ["tight", "rows apart", "region", "bottom-up"])
@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("size", PLANE_SIZES, ids=[f"{w}x{h}" for w, h in PLANE_SIZES])
@pytest.mark.parametrize("bits", [10, 12, 16])
def test_decimate_plane_of_words_is_the_library_s_chroma(bits, size, mode, arrangement, rng):
    """A plane of uint16 words, odd widths and heights too, in any view,
    gives the chroma planes the library's conversion gives a planar picture
    of that depth (convert_file)."""
    cw, h = size
    w = 2 * cw - (cw % 2)  # a picture whose chroma is cw wide; odd and even luma widths
    layout = LAYOUTS[f"i422_{bits}"]
    y, u, v = random_planes(layout, w, h, rng)
    expected = library_convert(f"i422_{bits}", f"i420_{bits}", w, h, mode, [y, u, v])
    for p, chroma in ((1, u), (2, v)):
        got = chromdn.decimate_plane(place(chroma, arrangement), mode=mode, bits=bits)
        assert got.dtype == np.uint16 and got.shape == ((h + 1) // 2, cw)
        assert got.tobytes() == expected[p]


def lined(shape, dtype, stride, offset, fill):
    """A view of `shape` whose rows lie `stride` bytes apart, the first
    `offset` bytes past a 64-byte line, in a larger buffer of `fill` bytes;
    and that buffer."""
    item = np.dtype(dtype).itemsize
    buffer = np.full((shape[0] + 2) * stride + 64, fill, np.uint8)
    start = (-buffer.ctypes.data) % 64 + offset
    strides = (stride,) + tuple(item * int(np.prod(shape[i + 1:])) for i in range(1, len(shape)))
    return np.ndarray(shape, dtype, buffer, start, strides), buffer


# out= arrays for the cold results: new ones, or rows a stride apart (a
# multiple of 64, the rows on 64-byte lines or off them, or not a multiple).
COLD_OUTS = [
    ("new", None),
    ("rows on lines", lambda row: (-(-row // 64) * 64 + 64, 0)),
    ("rows off lines", lambda row: (-(-row // 64) * 64 + 64, 32)),
    ("stride not of lines", lambda row: (-(-row // 64) * 64 + 96, 0)),
]
COLD_PAIRS = [("uyvy_to_i420", "uyvy"), ("yuy2_to_nv12", "y210"), ("i422_to_i420", "i422_12"), ("nv16_to_nv12", "nv16"),
              ("v210_to_i420", "v210")]
COLD_CASES = [c for c in CASES if c[:2] in COLD_PAIRS]


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("mode", ["frame", "field", "bottom_field"])
@pytest.mark.parametrize("size", [(131, 37), (256, 18)], ids=["131x37", "256x18"])
@pytest.mark.parametrize("outs", [o for _, o in COLD_OUTS], ids=[n for n, _ in COLD_OUTS])
@pytest.mark.parametrize("fn,src,dst,bits", COLD_CASES, ids=[f"{c[0]}-{c[1]}" for c in COLD_CASES])
def test_cold_results_are_the_same_bytes(fn, src, dst, bits, outs, size, mode, threads, rng):
    """cold=True gives the bytes of cold=False, into new arrays and into
    rows that streaming stores may write or not, and writes nothing past a
    row into the padding that follows it."""
    w, h = picture_size(src, *size)
    planes = random_planes(LAYOUTS[src], w, h, rng)
    expected = as_bytes(convert(fn, src, planes, w, mode, bits, threads=threads, cold=False))
    if outs is None:
        assert as_bytes(convert(fn, src, planes, w, mode, bits, threads=threads, cold=True)) == expected
        return
    result, fill = LAYOUTS[dst], 0xA5
    out, buffers = [], []
    for p in range(result.planes()):
        view, buffer = lined(result.shape(w, h, p), result.dtype, *outs(result.row_bytes(w, p)), fill)
        out.append(view)
        buffers.append(buffer)
    convert(fn, src, planes, w, mode, bits, out=tuple(out), threads=threads, cold=True)
    assert as_bytes(out) == expected
    for view, buffer in zip(out, buffers):
        view[...] = np.frombuffer(bytes([fill]) * view.itemsize, view.dtype)[0]
        assert (buffer == fill).all()


@pytest.mark.parametrize("outs", [o for _, o in COLD_OUTS], ids=[n for n, _ in COLD_OUTS])
@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("bits", [8, 10, 16])
def test_cold_planes_are_the_same_bytes(bits, mode, outs, rng):
    dtype = np.uint8 if bits == 8 else np.uint16
    plane = rng.integers(0, 1 << bits, (45, 131), dtype=dtype)
    expected = chromdn.decimate_plane(plane, mode=mode, bits=bits)
    if outs is None:
        assert np.array_equal(chromdn.decimate_plane(plane, mode=mode, bits=bits, cold=True), expected)
        return
    out, buffer = lined(expected.shape, dtype, *outs(expected.shape[1] * expected.itemsize), 0xA5)
    assert chromdn.decimate_plane(plane, mode=mode, bits=bits, out=out, cold=True) is out
    assert np.array_equal(out, expected)
    out[...] = np.frombuffer(b"\xa5" * out.itemsize, dtype)[0]
    assert (buffer == 0xA5).all()
