#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times chromdn-stream in a pipe beside what it replaces, run side by side.

Makes a 4:2:2 YUV4MPEG2 stream with ffmpeg (in /dev/shm), then runs these
pipelines in alternation, several rounds (the order reversed every other
round), and prints the median wall time of each and its ratio to the first:

  cat | cat | cat          the same bytes through one more process that only copies
  cat | chromdn-stream     in frame mode and in field mode
  cat | ffmpeg             ffmpeg's own 4:2:2 -> 4:2:0 conversion, YUV4MPEG2 in and out

each ending in `cat > /dev/null`; then, the stream read from its file and
written to /dev/null as a user runs each program on its own:

  chromdn-stream --mode field --threads N in.y4m /dev/null     for each N of --threads
  ffmpeg -i in.y4m -pix_fmt yuv420p -f yuv4mpegpipe /dev/null  (its own threads)

With --bits 10 the stream is 10-bit (C422p10, ffmpeg's yuv422p10le, and
yuv420p10le out of ffmpeg).

  bench/stream_bench.py [--build build] [--size 1920x1080] [--frames 200] [--rounds 11] [--bits 8|10]
                        [--threads 1,2,4]
"""
import os
import shlex
import subprocess
import tempfile

from alternating import arguments, medians


def main():
    ap = arguments(__doc__)
    ap.add_argument("--bits", type=int, choices=(8, 10), default=8)
    ap.add_argument("--threads", default="1")
    args = ap.parse_args()
    tool = shlex.quote(os.path.abspath(os.path.join(args.build, "chromdn-stream")))
    deep = args.bits == 10
    fmt_in, fmt_out = ("yuv422p10le", "yuv420p10le") if deep else ("yuv422p", "yuv420p")
    strict = "-strict -1 " if deep else ""
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        src = os.path.join(tmp, "in.y4m")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc2=size={args.size}:rate=25",
                        "-frames:v", str(args.frames), "-vf", "setfield=tff", "-pix_fmt", fmt_in]
                       + (["-strict", "-1"] if deep else []) + ["-f", "yuv4mpegpipe", src], check=True)
        s = shlex.quote(src)
        pipelines = {
            "cat | cat | cat": f"cat {s} | cat | cat > /dev/null",
            "chromdn-stream frame": f"cat {s} | {tool} --mode frame | cat > /dev/null",
            "chromdn-stream field": f"cat {s} | {tool} --mode field | cat > /dev/null",
            "ffmpeg": f"cat {s} | ffmpeg -loglevel error -f yuv4mpegpipe -i - {strict}-pix_fmt {fmt_out} "
                      f"-f yuv4mpegpipe - | cat > /dev/null",
        }
        for n in args.threads.split(","):
            pipelines[f"file: chromdn-stream --threads {n}"] = f"{tool} --mode field --threads {n} {s} /dev/null"
        pipelines["file: ffmpeg"] = (f"ffmpeg -loglevel error -y -i {s} {strict}-pix_fmt {fmt_out} "
                                     f"-f yuv4mpegpipe /dev/null")
        times = medians({n: ["sh", "-c", cmd] for n, cmd in pipelines.items()}, args.rounds)
        size = os.path.getsize(src)
    names = list(pipelines)
    base = times[names[0]]
    print(f"{args.size}, {args.bits} bits, {args.frames} frames ({size / 2**20:.0f} MiB), medians of {args.rounds} "
          f"alternating rounds; ratios to the first pipeline, and the file runs' to ffmpeg's")
    print(f"{'pipeline':34} {'seconds':>8} {'ratio':>6} {'frames/s':>9}")
    for n in names:
        m = times[n]
        ratio = m / (times["file: ffmpeg"] if n.startswith("file: ") else base)
        print(f"{n:34} {m:8.3f} {ratio:6.2f} {args.frames / m:9.0f}")


if __name__ == "__main__":
    main()
