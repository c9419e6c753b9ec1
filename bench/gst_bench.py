#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times the chromdn GStreamer element beside videoconvert, in real pipelines.

Makes packed 4:2:2 (UYVY) frames with ffmpeg (in /dev/shm), then runs, in
alternating rounds (the order reversed every other round):

  base         filesrc ! rawvideoparse ! fakesink        (the pipeline alone)
  videoconvert ... ! videoconvert ! video/x-raw,format=I420 ! fakesink
  chromdn      ... ! chromdn n-threads=N ! fakesink       for each N asked

progressive and interlaced (rawvideoparse interlaced=true, so that both
elements convert field by field). It prints the medians and each element's
cost per frame: its pipeline's median less the base's, over the frames.

  bench/gst_bench.py [--build build] [--size 1920x1080] [--frames 200] [--rounds 11] [--threads 1,2,4]
"""
import os
import subprocess
import tempfile

from alternating import arguments, medians


def main():
    ap = arguments(__doc__)
    ap.add_argument("--threads", default="1,2,4")
    args = ap.parse_args()
    w, h = args.size.split("x")
    env = dict(os.environ, GST_PLUGIN_PATH=os.path.abspath(os.path.join(args.build, "gst")))
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        src = os.path.join(tmp, "in.uyvy")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc2=size={args.size}:rate=25",
                        "-frames:v", str(args.frames), "-pix_fmt", "uyvy422", "-f", "rawvideo", src], check=True)
        for interlaced in (False, True):
            parse = ["filesrc", f"location={src}", "!", "rawvideoparse", "format=uyvy", f"width={w}", f"height={h}",
                     "framerate=25/1", f"interlaced={'true' if interlaced else 'false'}", "top-field-first=true", "!"]
            sink = ["fakesink", "sync=false"]
            pipelines = {"base": parse + sink,
                         "videoconvert": parse + ["videoconvert", "!", "video/x-raw,format=I420", "!"] + sink}
            for n in args.threads.split(","):
                pipelines[f"chromdn n-threads={n}"] = parse + ["chromdn", f"n-threads={n}", "!"] + sink
            times = medians({n: ["gst-launch-1.0", "-q"] + p for n, p in pipelines.items()}, args.rounds, env=env)
            base = times["base"]
            print(f"{args.size}, {'interlaced' if interlaced else 'progressive'}, {args.frames} frames, "
                  f"medians of {args.rounds} alternating rounds")
            print(f"  {'pipeline':22} {'seconds':>8} {'ms/frame':>9} {'÷ videoconvert':>15}")
            vc = (times["videoconvert"] - base) / args.frames
            for n in pipelines:
                m = times[n]
                cost = (m - base) / args.frames
                ratio = f"{cost / vc:15.2f}" if n != "base" else ""
                print(f"  {n:22} {m:8.3f} {cost * 1e3 if n != 'base' else 0:9.3f} {ratio}")


if __name__ == "__main__":
    main()
