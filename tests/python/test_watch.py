# SPDX-License-Identifier: BSD-2-Clause
# chromdn.watch_interlace against the library's own watch (watch_file, on
# the same pictures): clips that ffmpeg makes, interlaced either field
# first and progressive, given as PyAV frames, as numpy luma planes of
# bytes and of words, and as the y of a conversion's result.
import os
import shutil
import subprocess

import numpy as np
import pytest

from conftest import LAYOUTS, chromdn, place, planes_of

av = pytest.importorskip("av", reason="PyAV is not installed for this interpreter: apt-get install python3-av")
pytestmark = pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="ffmpeg is not installed: apt-get install ffmpeg")

WATCH = os.environ.get("CHROMDN_WATCH", "")
W, H = 352, 288
# How each clip is made from ffmpeg's moving test pattern, and the verdict it should get.
CLIPS = {
    "top field first": ("testsrc2=size=352x288:rate=50", "tinterlace=interleave_top,setfield=tff", "combed", "top"),
    "bottom field first": ("testsrc2=size=352x288:rate=50", "tinterlace=interleave_bottom,setfield=bff", "combed",
                           "bottom"),
    "progressive": ("testsrc2=size=352x288:rate=25", "setfield=prog", "not_combed", None),
}


def clip(name, fmt, folder):
    source, filters, _, _ = CLIPS[name]
    path = str(folder / f"{fmt}.nut")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", source, "-vf", filters, "-frames:v", "60",
                    "-pix_fmt", fmt, "-c:v", "rawvideo", "-f", "nut", path], check=True)
    with av.open(path) as container:
        return list(container.decode(video=0))


def library_watch(frames, layout):
    data = b"".join(b"".join(np.ascontiguousarray(p).tobytes() for p in planes_of(f, LAYOUTS[layout])) for f in frames)
    run = subprocess.run([WATCH, layout, str(W), str(H)], input=data, capture_output=True, check=True)
    verdict, pictures, moving, combed, order = run.stdout.decode().split()
    return {"verdict": {"0": "looking", "1": "combed", "2": "not_combed"}[verdict], "pictures": int(pictures),
            "moving": int(moving), "combed": int(combed), "field_order": {"t": "top", "b": "bottom", "-": None}[order]}


def luma(frame, dtype):
    plane = frame.planes[0]
    item = np.dtype(dtype).itemsize
    return np.frombuffer(plane, dtype).reshape(-1, plane.line_size // item)[:frame.height, :frame.width]


@pytest.mark.parametrize("name", CLIPS)
def test_the_library_s_verdict(name, tmp_path):
    _, _, verdict, order = CLIPS[name]
    frames = clip(name, "yuv422p", tmp_path)
    expected = library_watch(frames, "i422")
    assert (expected["verdict"], expected["field_order"]) == (verdict, order)
    # The frames, their luma planes (views of them, or stored bottom-up), and the y of a conversion's results.
    assert chromdn.watch_interlace(frames) == expected
    assert chromdn.watch_interlace(luma(f, np.uint8) for f in frames) == expected
    assert chromdn.watch_interlace(place(luma(f, np.uint8), "bottom-up") for f in frames) == expected
    results = [chromdn.i422_to_i420(*planes_of(f, LAYOUTS["i422"]), mode="field")[0] for f in frames]
    assert chromdn.watch_interlace(iter(results)) == expected


@pytest.mark.parametrize("fmt,layout", [("uyvy422", "uyvy"), ("yuv422p10le", "i422_10")])
def test_other_layouts(fmt, layout, tmp_path):
    """A packed frame's luma, and words: the tally of the library's watch on
    the same pictures."""
    frames = clip("top field first", fmt, tmp_path)
    expected = library_watch(frames, layout)
    assert expected["verdict"] == "combed"
    assert chromdn.watch_interlace(frames) == expected
    if fmt == "yuv422p10le":
        assert chromdn.watch_interlace([luma(f, np.uint16) for f in frames], bits=10) == expected


def test_it_takes_no_more_pictures_than_it_needs(tmp_path):
    frames = clip("top field first", "yuv422p", tmp_path)
    taken = []

    def pictures():
        for f in frames:
            taken.append(f)
            yield f
    seen = chromdn.watch_interlace(pictures())
    assert seen["verdict"] == "combed" and len(taken) == seen["pictures"] < len(frames)


def test_too_few_pictures_to_decide():
    still = np.full((H, W), 16, np.uint8)
    assert chromdn.watch_interlace([still] * 3) == {"verdict": "looking", "pictures": 3, "moving": 0, "combed": 0,
                                                    "field_order": None}
    assert chromdn.watch_interlace([]) == {"verdict": "looking", "pictures": 0, "moving": 0, "combed": 0,
                                           "field_order": None}
