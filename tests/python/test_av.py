# SPDX-License-Identifier: BSD-2-Clause
# chromdn.from_av on PyAV's frames: decoded by PyAV from files that ffmpeg
# writes, or made in memory, against chromdn-stream and convert_file.
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import LAYOUTS, STREAM, chromdn, ends_its_sentence, library_convert, planes_of

av = pytest.importorskip("av", reason="PyAV is not installed for this interpreter: apt-get install python3-av")
needs_ffmpeg = pytest.mark.skipif(shutil.which("ffmpeg") is None,
                                  reason="ffmpeg is not installed: apt-get install ffmpeg")

# PyAV's format, the library's layout, and the 4:2:0 format and layout from_av gives.
FORMATS = [
    ("yuv422p", "i422", "yuv420p", "i420"),
    ("uyvy422", "uyvy", "yuv420p", "i420"),
    ("yuyv422", "yuy2", "yuv420p", "i420"),
    ("yuv422p10le", "i422_10", "yuv420p10le", "i420_10"),
    ("yuv422p12le", "i422_12", "yuv420p12le", "i420_12"),
    ("yuv422p16le", "i422_16", "yuv420p16le", "i420_16"),
    ("p210le", "p210", "p010le", "p010"),
    ("y210le", "y210", "yuv420p10le", "i420_10"),
    ("nv16", "nv16", "nv12", "nv12"),
]


def filled_frame(fmt, w, h, rng):
    frame = av.VideoFrame(w, h, fmt)
    for plane in frame.planes:
        np.frombuffer(plane, np.uint8)[...] = rng.integers(0, 256, plane.buffer_size, dtype=np.uint8)
    return frame


def stream_frames(path, w, h, *mode):
    """chromdn-stream's frames for a C422 stream file of w x h: the bytes
    of each."""
    out = subprocess.run([STREAM, *mode, path], capture_output=True, check=True).stdout
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    at, frames = out.index(b"\n") + 1, []
    while at < len(out):
        assert out.startswith(b"FRAME", at)
        at = out.index(b"\n", at) + 1
        frames.append(out[at:at + size])
        at += size
    return frames


def interlaced_clip(path, order, fmt="yuv422p"):
    """Four interlaced frames (or progressive ones, order "prog") of 96 x 64
    that ffmpeg writes as YUV4MPEG2, decoded by PyAV."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=50", "-vf",
                    f"tinterlace=interleave_top,setfield={order}", "-frames:v", "4", "-pix_fmt", fmt,
                    "-strict", "-1", "-f", "yuv4mpegpipe", path], check=True)
    with av.open(path) as container:
        return list(container.decode(video=0))


@needs_ffmpeg
@pytest.mark.parametrize("order", ["tff", "bff", "prog"])
def test_the_frame_says_its_mode(order, tmp_path):
    """From a YUV4MPEG2 file, interlaced or progressive, from_av filters as
    each frame's interlaced flag says: the bytes of chromdn-stream, which
    follows the stream's I tag; the result keeps the frame's properties."""
    path = str(tmp_path / "in.y4m")
    frames = interlaced_clip(path, order)
    interlaced = order != "prog"
    tool = stream_frames(path, 96, 64)
    forced = stream_frames(path, 96, 64, "--mode", "frame" if interlaced else "field")
    assert len(frames) == len(tool) == 4
    for frame, expected, other in zip(frames, tool, forced):
        assert frame.interlaced_frame == interlaced
        got = chromdn.from_av(frame)
        assert (got.format.name, got.width, got.height) == ("yuv420p", 96, 64)
        assert (got.pts, got.time_base, got.interlaced_frame, got.pict_type) == (
            frame.pts, frame.time_base, frame.interlaced_frame, frame.pict_type)
        assert b"".join(planes_of(got, LAYOUTS["i420"])) == expected
        # mode= decides instead of the flag
        overridden = chromdn.from_av(frame, mode="frame" if interlaced else "field")
        assert overridden.interlaced_frame == interlaced
        assert b"".join(planes_of(overridden, LAYOUTS["i420"])) == other
        assert expected != other


@needs_ffmpeg
@pytest.mark.parametrize("fmt", ["yuv422p", "yuv422p10le"])
@pytest.mark.parametrize("order,probed", [("tff", "tt"), ("bff", "bb")])
def test_an_encoder_gets_the_field_order(order, probed, fmt, tmp_path):
    """ffmpeg's MPEG-2 encoder writes each frame's field order as the frame
    it is given says: from_av's frames of an interlaced clip, either field
    first, encode to a stream that ffprobe finds in that order."""
    frames = interlaced_clip(str(tmp_path / "in.y4m"), order, fmt)
    out_path = str(tmp_path / "out.mkv")
    with av.open(out_path, "w") as dst:
        out = dst.add_stream("mpeg2video", rate=25)
        out.width, out.height, out.pix_fmt = 96, 64, "yuv420p"
        out.codec_context.interlaced_dct = out.codec_context.interlaced_me = True
        for frame in frames:
            got = chromdn.from_av(frame)
            if fmt != "yuv422p":  # MPEG-2 has 8 bits
                got = got.reformat(format="yuv420p")
            for packet in out.encode(got):
                dst.mux(packet)
        for packet in out.encode():
            dst.mux(packet)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=field_order:frame=top_field_first", "-of",
                            "default=nw=1", out_path], capture_output=True, text=True, check=True)
    first = "1" if order == "tff" else "0"
    assert sorted(probe.stdout.split()) == sorted([f"field_order={probed}"] + [f"top_field_first={first}"] * 4)


DECODED = [f for f in FORMATS if f[1] in ("i422", "uyvy", "yuy2", "i422_10", "i422_12", "i422_16")]


@needs_ffmpeg
@pytest.mark.parametrize("fmt,src,result,dst", DECODED, ids=[f[0] for f in DECODED])
def test_decoded_frames(fmt, src, result, dst, tmp_path):
    """Raw frames of each format, as ffmpeg writes them and PyAV decodes
    them (PyAV's planes have padded lines), against convert_file."""
    path = str(tmp_path / "in.nut")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=70x30:rate=25",
                    "-frames:v", "2", "-pix_fmt", fmt, "-c:v", "rawvideo", "-f", "nut", path], check=True)
    with av.open(path) as container:
        frames = list(container.decode(video=0))
    assert len(frames) == 2 and frames[0].format.name == fmt
    for frame, mode in zip(frames, ["frame", "field"]):
        got = chromdn.from_av(frame, mode=mode)
        assert got.format.name == result
        expected = library_convert(src, dst, 70, 30, mode, planes_of(frame, LAYOUTS[src]))
        assert [p.tobytes() for p in planes_of(got, LAYOUTS[dst])] == expected


@pytest.mark.parametrize("mode", ["frame", "field", "top_field", "bottom_field"])
@pytest.mark.parametrize("size", [(1, 1), (13, 7), (64, 9)], ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("fmt,src,result,dst", FORMATS, ids=[f[0] for f in FORMATS])
def test_every_format(fmt, src, result, dst, size, mode, rng):
    """Frames made in memory, of every format from_av takes and odd sizes."""
    w, h = size
    frame = filled_frame(fmt, w, h, rng)
    got = chromdn.from_av(frame, mode=mode)
    assert (got.format.name, got.width, got.height) == (result, w, h)
    expected = library_convert(src, dst, w, h, mode, planes_of(frame, LAYOUTS[src]))
    assert [p.tobytes() for p in planes_of(got, LAYOUTS[dst])] == expected


def test_bands(rng):
    frame = filled_frame("yuv422p10le", 200, 61, rng)
    one = planes_of(chromdn.from_av(frame, mode="field"), LAYOUTS["i420_10"])
    for threads in (2, 3, 8):
        got = planes_of(chromdn.from_av(frame, mode="field", threads=threads), LAYOUTS["i420_10"])
        assert all(np.array_equal(a, b) for a, b in zip(got, one)), threads


COLD = [f for f in FORMATS if f[0] in ("yuv422p", "uyvy422", "yuv422p10le", "p210le")]


@pytest.mark.parametrize("mode", ["frame", "field"])
@pytest.mark.parametrize("fmt,src,result,dst", COLD, ids=[f[0] for f in COLD])
def test_cold_results_are_the_same_bytes(fmt, src, result, dst, mode, rng):
    """cold=True, in one call and in bands, gives the bytes of cold=False
    in the lines of PyAV's frames."""
    frame = filled_frame(fmt, 200, 61, rng)
    expected = planes_of(chromdn.from_av(frame, mode=mode), LAYOUTS[dst])
    for threads in (1, 3):
        got = planes_of(chromdn.from_av(frame, mode=mode, threads=threads, cold=True), LAYOUTS[dst])
        assert [p.tobytes() for p in got] == [p.tobytes() for p in expected], threads


@pytest.mark.parametrize("what,error,message", [
    (lambda: np.zeros((4, 16), np.uint8), TypeError, "frame: an av.VideoFrame expected, got ndarray"),
    (lambda: av.VideoFrame(16, 4, "yuv444p"), ValueError,
     r"frame: format yuv444p is not one from_av takes \(yuv422p, uyvy422, yuyv422, yuv422p10le, yuv422p12le, "
     r"yuv422p16le, p210le, y210le, nv16\)"),
    (lambda: av.VideoFrame(16, 4, "yuv420p"), ValueError, "frame: format yuv420p is not one from_av takes"),
    (lambda: av.VideoFrame(16, 4, "uyvy422"), ValueError, "mode: 'frame', 'field', 'top_field' or 'bottom_field'"),
    (lambda: av.VideoFrame(16, 4, "uyvy422"), TypeError, "cold: True or False expected, got 'yes'"),
], ids=["an array", "yuv444p", "a 4:2:0 frame", "an unknown mode", "cold as a word"])
def test_refusals(what, error, message):
    with pytest.raises(error, match=message) as raised:
        chromdn.from_av(what(), mode="fields" if "mode" in message else None,
                        cold="yes" if "cold" in message else False)
    assert ends_its_sentence(str(raised.value))


def test_without_pyav_from_av_says_so(tmp_path):
    """An interpreter without PyAV still imports the module; from_av then
    raises ImportError."""
    (tmp_path / "av.py").write_text("raise ImportError('no PyAV here')\n")
    code = ("import sys; sys.path[:0] = [sys.argv[1], sys.argv[2]]; import chromdn\n"
            "try:\n    chromdn.from_av(None)\nexcept ImportError as e:\n    print('ImportError', e)\n")
    run = subprocess.run([sys.executable, "-c", code, str(tmp_path), os.path.dirname(chromdn.__file__)],
                         capture_output=True, text=True, check=True)
    assert run.stdout.strip() == "ImportError no PyAV here"
