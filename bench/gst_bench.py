#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times the chromdn GStreamer element beside videoconvert, in real pipelines.

For each input asked, makes 4:2:2 frames of it with ffmpeg (in /dev/shm):
packed 8-bit (uyvy, into I420), v210 and planar 10-bit (i422-10le), both
into I420_10LE. Then runs, in alternating rounds (the order reversed every
other round):

  base         filesrc ! rawvideoparse ! fakesink        (the pipeline alone)
  videoconvert ... ! videoconvert ! video/x-raw,format=OUT ! fakesink
  chromdn      ... ! chromdn n-threads=N ! video/x-raw,format=OUT ! fakesink   for each N asked

progressive and interlaced (rawvideoparse interlaced=true, so that both
elements convert field by field). It prints the medians and each element's
cost per frame: its pipeline's median less the base's, over the frames.
With --freeze, the file holds one frame and imagefreeze sends it --frames
times: a buffer no thread writes again, as a capture card's DMA fills
them, where --freeze 0 (the default) has the source write every frame
anew (read() from the file), in the streaming thread.
--also NAME=BUILD adds the element of another build (an earlier version's,
say) in the same rounds, as "NAME n-threads=N"; each build's plugin has a
registry of its own.

  bench/gst_bench.py [--build build] [--size 1920x1080] [--frames 200] [--rounds 11] [--threads 1,2,4]
                     [--inputs uyvy,v210,i422-10le] [--freeze] [--also NAME=BUILD ...]
"""
import os
import subprocess
import tempfile

from alternating import arguments, medians

# rawvideoparse's name: ffmpeg's arguments that write it, the output format.
INPUTS = {
    "uyvy": (["-pix_fmt", "uyvy422"], "I420"),
    "v210": (["-pix_fmt", "yuv422p10le", "-c:v", "v210"], "I420_10LE"),
    "i422-10le": (["-pix_fmt", "yuv422p10le"], "I420_10LE"),
}


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def main():
    ap = arguments(__doc__)
    ap.add_argument("--threads", default="1,2,4")
    ap.add_argument("--inputs", default=",".join(INPUTS))
    ap.add_argument("--also", action="append", default=[], metavar="NAME=BUILD")
    ap.add_argument("--freeze", action="store_true")
    args = ap.parse_args()
    w, h = args.size.split("x")
    print(f"{cpu_name()}, {os.cpu_count()} CPUs")
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        # Each build's plugin, found through a registry of its own.
        builds = [("chromdn", args.build)] + [tuple(a.split("=", 1)) for a in args.also]
        launch = {}
        for k, (element, build) in enumerate(builds):
            launch[element] = ["env", "GST_PLUGIN_PATH=" + os.path.abspath(os.path.join(build, "gst")),
                            "GST_REGISTRY=" + os.path.join(tmp, f"registry{k}.bin"), "gst-launch-1.0", "-q"]
        for name in args.inputs.split(","):
            encode, out = INPUTS[name]
            src = os.path.join(tmp, "in.raw")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc2=size={args.size}:rate=25", "-frames:v", "1" if args.freeze else str(args.frames)] +
                           encode +
                           ["-f", "rawvideo", src], check=True)
            for interlaced in (False, True):
                parse = ["filesrc", f"location={src}", "!", "rawvideoparse", f"format={name}", f"width={w}",
                         f"height={h}", "framerate=25/1", f"interlaced={'true' if interlaced else 'false'}",
                         "top-field-first=true", "!"]
                if args.freeze:
                    parse += ["imagefreeze", f"num-buffers={args.frames}", "!"]
                sink = [f"video/x-raw,format={out}", "!", "fakesink", "sync=false"]
                gst = launch["chromdn"]
                pipelines = {"base": gst + parse + ["fakesink", "sync=false"],
                             "videoconvert": gst + parse + ["videoconvert", "!"] + sink}
                for element, _ in builds:
                    for n in args.threads.split(","):
                        pipelines[f"{element} n-threads={n}"] = (launch[element] + parse +
                                                                 ["chromdn", f"n-threads={n}", "!"] + sink)
                times = medians(pipelines, args.rounds)
                base = times["base"]
                print(f"{name} -> {out}, {args.size}, {'interlaced' if interlaced else 'progressive'}, "
                      f"{args.frames} frames{' (one, frozen)' if args.freeze else ''}, medians of {args.rounds} "
                      f"alternating rounds")
                print(f"  {'pipeline':24} {'seconds':>8} {'ms/frame':>9} {'÷ videoconvert':>15}")
                vc = (times["videoconvert"] - base) / args.frames
                for n in pipelines:
                    m = times[n]
                    cost = (m - base) / args.frames
                    ratio = f"{cost / vc:15.2f}" if n != "base" else ""
                    print(f"  {n:24} {m:8.3f} {cost * 1e3 if n != 'base' else 0:9.3f} {ratio}")
            os.remove(src)


if __name__ == "__main__":
    main()
