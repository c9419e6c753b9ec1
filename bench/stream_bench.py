#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times chromdn-stream in a pipe beside what it replaces, run side by side.

Makes a 4:2:2 YUV4MPEG2 stream with ffmpeg (in /dev/shm), then runs these
pipelines in alternation, several rounds (the order reversed every other
round), and prints the median wall time of each and its ratio to the first:

  cat | cat | cat          the same bytes through one more process that only copies
  cat | chromdn-stream     in frame mode and in field mode
  cat | ffmpeg             ffmpeg's own 4:2:2 -> 4:2:0 conversion, YUV4MPEG2 in and out

each ending in `cat > /dev/null`.

  bench/stream_bench.py [--build build] [--size 1920x1080] [--frames 200] [--rounds 11]
"""
import os
import shlex
import subprocess
import tempfile

from alternating import arguments, medians


def main():
    args = arguments(__doc__).parse_args()
    tool = shlex.quote(os.path.abspath(os.path.join(args.build, "chromdn-stream")))
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        src = os.path.join(tmp, "in.y4m")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc2=size={args.size}:rate=25",
                        "-frames:v", str(args.frames), "-vf", "setfield=tff", "-pix_fmt", "yuv422p",
                        "-f", "yuv4mpegpipe", src], check=True)
        s = shlex.quote(src)
        pipelines = {
            "cat | cat | cat": f"cat {s} | cat | cat > /dev/null",
            "chromdn-stream frame": f"cat {s} | {tool} --mode frame | cat > /dev/null",
            "chromdn-stream field": f"cat {s} | {tool} --mode field | cat > /dev/null",
            "ffmpeg": f"cat {s} | ffmpeg -loglevel error -f yuv4mpegpipe -i - -pix_fmt yuv420p "
                      f"-f yuv4mpegpipe - | cat > /dev/null",
        }
        times = medians({n: ["sh", "-c", cmd] for n, cmd in pipelines.items()}, args.rounds)
        size = os.path.getsize(src)
    names = list(pipelines)
    base = times[names[0]]
    print(f"{args.size}, {args.frames} frames ({size / 2**20:.0f} MiB), medians of {args.rounds} alternating rounds")
    print(f"{'pipeline':24} {'seconds':>8} {'ratio':>6} {'frames/s':>9}")
    for n in names:
        m = times[n]
        print(f"{n:24} {m:8.3f} {m / base:6.2f} {args.frames / m:9.0f}")


if __name__ == "__main__":
    main()
