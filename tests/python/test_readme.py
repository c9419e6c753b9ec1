# SPDX-License-Identifier: BSD-2-Clause
# The README's Python section as a reader runs it: its two scripts and its
# command lines, as they stand, from a folder where build/ is this build.
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import SOURCE_DIR, STREAM

W, H = 720, 576


def block(marker):
    """The indented block of the README between <!-- marker --> and <!-- end -->."""
    lines, on = [], False
    for line in open(os.path.join(SOURCE_DIR, "README.md")):
        if line.rstrip("\n") == f"<!-- {marker} -->":
            on = True
        elif line.rstrip("\n") == "<!-- end -->":
            on = False
        elif on:
            lines.append(line[4:] if line.startswith("    ") else line.lstrip(" "))
    assert lines, f"the README has no {marker} block"
    return "".join(lines)


@pytest.fixture
def folder(tmp_path):
    """A folder as the project's: build/ (this build), the two scripts."""
    os.symlink(os.path.dirname(STREAM), tmp_path / "build")
    for script in ("roundtrip.py", "encode.py"):
        (tmp_path / script).write_text(block(script))
    return tmp_path


def run(command, cwd):
    # The module is built for this interpreter, which need not be Debian's.
    command = command.replace("/usr/bin/python3", sys.executable)
    return subprocess.run(command, shell=True, cwd=cwd, capture_output=True, text=True)


def commands():
    return [c for c in block("python commands").splitlines() if c.strip()]


def test_the_numpy_round_trip(folder):
    (line,) = [c for c in commands() if "roundtrip.py" in c]
    done = run(line, folder)
    assert (done.returncode, done.stdout, done.stderr) == (0, "the same bytes as chromdn-stream\n", "")


def yuv420_frames(data):
    n = W * H * 3 // 2
    assert len(data) % n == 0
    return np.frombuffer(data, np.uint8).reshape(-1, n)


def y4m_frames(path):
    data, n, frames = open(path, "rb").read(), W * H * 3 // 2, []
    at = data.index(b"\n") + 1
    while at < len(data):
        at = data.index(b"\n", at) + 1
        frames.append(np.frombuffer(data[at:at + n], np.uint8))
        at += n
    return np.array(frames)


def mse(a, b):
    return float(((a.astype(np.int32) - b.astype(np.int32)) ** 2).mean())


def test_the_pyav_script(folder):
    """ffmpeg makes an interlaced capture, the script encodes it with PyAV's
    libx264 from chromdn's field-mode frames: an interlaced H.264 file, top
    field first, chroma located left, whose chroma is chromdn's field-mode
    chroma (within the encoder's loss) and not its frame-mode chroma."""
    av = pytest.importorskip("av", reason="PyAV is not installed for this interpreter: apt-get install python3-av")
    if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
        pytest.skip("ffmpeg is not installed: apt-get install ffmpeg")
    try:
        av.codec.Codec("libx264", "w")
    except Exception:
        pytest.skip("PyAV's ffmpeg has no libx264 encoder")
    for line in [c for c in commands() if "roundtrip.py" not in c]:
        done = run(line, folder)
        assert (done.returncode, done.stderr) == (0, ""), line
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,pix_fmt,field_order,chroma_location,nb_read_frames", "-of",
                            "default=nw=1", "capture.mp4"], cwd=folder, capture_output=True, text=True, check=True)
    assert sorted(probe.stdout.split()) == sorted(["codec_name=h264", "pix_fmt=yuv420p", "field_order=tt",
                                                   "chroma_location=left", "nb_read_frames=50"])
    decoded = yuv420_frames(subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "capture.mp4", "-f", "rawvideo",
                                            "-pix_fmt", "yuv420p", "-"], cwd=folder, capture_output=True,
                                           check=True).stdout)
    for mode in ("field", "frame"):
        subprocess.run([STREAM, "--mode", mode, "capture.y4m", f"{mode}.y4m"], cwd=folder, check=True)
    field, frame = y4m_frames(folder / "field.y4m"), y4m_frames(folder / "frame.y4m")
    assert len(decoded) == len(field) == len(frame) == 50
    luma = W * H
    for k, (got, f, p) in enumerate(zip(decoded, field, frame)):
        assert mse(got[:luma], f[:luma]) < 3, k  # crf 18: a little loss
        assert mse(got[luma:], f[luma:]) < 3, k
        assert mse(got[luma:], p[luma:]) > 5 * mse(got[luma:], f[luma:]), k
