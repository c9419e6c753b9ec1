#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""How often chromdn-stream's interlace warning comes where it should not, and
where it should.

Makes clips with ffmpeg (4:2:2 YUV4MPEG2 whose header says Ip, as ffmpeg
writes one unless told the field order), progressive ones from ffmpeg's test
sources (moving, still, scrolling, noisy) and the project's progressive
sample sequence, and interlaced ones made from moving sources at twice the
frame rate by ffmpeg's interlace and tinterlace filters (each field from
its own moment) and the project's interlaced sample. For each clip it runs
chromdn-stream as a user would (no --mode) and notes whether it warned, and
build/bench/comb_scan for what the watch saw (moving frames and of them
combed ones, of the first five that moved), and how far frame mode's chroma
lies from field mode's (PSNR: what a warning would have saved). Prints a line a clip, then the
false-positive rate (warnings on progressive clips) and the hit rate
(warnings on interlaced clips).

  bench/comb_rates.py [--build build] [--frames 30] [--sizes 720x576,1920x1080] [--jobs 6]
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import tempfile

# name: lavfi source, with {s} for the size and {r} for the rate
PROGRESSIVE = {
    "testsrc2": "testsrc2=size={s}:rate={r}",
    "testsrc": "testsrc=size={s}:rate={r}",
    "smptebars (still)": "smptebars=size={s}:rate={r}",
    "smptehdbars (still)": "smptehdbars=size={s}:rate={r}",
    "pal75bars (still)": "pal75bars=size={s}:rate={r}",
    "rgbtestsrc (still)": "rgbtestsrc=size={s}:rate={r}",
    "yuvtestsrc (still)": "yuvtestsrc=size={s}:rate={r}",
    "testsrc2, one frame held (still)": "testsrc2=size={s}:rate={r},trim=end_frame=1,loop=loop=-1:size=1",
    "mandelbrot (zoom)": "mandelbrot=size={s}:rate={r}",
    "gradients": "gradients=size={s}:rate={r}:speed=0.5",
    "sierpinski": "sierpinski=size={s}:rate={r}",
    "life (one-pixel cells)": "life=size={s}:rate={r}:mold=10:ratio=0.3",
    "cellauto (scrolls a row a frame)": "cellauto=size={s}:rate={r}",
    "testsrc2 scrolled down": "testsrc2=size={s}:rate={r},scroll=vertical=0.004",
    "testsrc2 scrolled sideways": "testsrc2=size={s}:rate={r},scroll=horizontal=0.01",
    "smptebars panned, 3 columns a frame": "smptebars=size={w2}x{h}:rate={r},crop={w}:{h}:'mod(n*3\\,{w})':0",
    "testsrc2 with noise 10": "testsrc2=size={s}:rate={r},noise=alls=10:allf=t",
    "testsrc2 with noise 30": "testsrc2=size={s}:rate={r},noise=alls=30:allf=t",
}
# Interlaced: a moving source at twice the rate, two frames woven into one.
MOVING = {
    "testsrc2": "testsrc2=size={s}:rate={r2}",
    "testsrc": "testsrc=size={s}:rate={r2}",
    "mandelbrot (zoom)": "mandelbrot=size={s}:rate={r2}",
    "gradients": "gradients=size={s}:rate={r2}:speed=0.5",
    "sierpinski": "sierpinski=size={s}:rate={r2}",
    "life": "life=size={s}:rate={r2}:mold=10:ratio=0.3",
    "testsrc2 scrolled down": "testsrc2=size={s}:rate={r2},scroll=vertical=0.002",
    "testsrc2 scrolled sideways": "testsrc2=size={s}:rate={r2},scroll=horizontal=0.005",
    "smptebars panned": "smptebars=size={w2}x{h}:rate={r2},crop={w}:{h}:'mod(n*2\\,{w})':0",
    "testsrc2 with noise 10": "testsrc2=size={s}:rate={r2},noise=alls=10:allf=t",
}
WEAVES = {
    "interlace tff": "interlace=scan=tff",
    "interlace bff, no lowpass": "interlace=scan=bff:lowpass=off",
    "tinterlace interleave_top": "tinterlace=mode=interleave_top",
}


def run(cmd, **kw):
    return subprocess.run(cmd, shell=True, capture_output=True, text=True, **kw)


def clip(job):
    kind, name, source, vf, size, args, tmp = job
    w, h = map(int, size.split("x"))
    fields = dict(s=size, w=w, h=h, w2=2 * w, r=25, r2=50)
    path = os.path.join(tmp, f"{abs(hash((kind, name, vf, size)))}.y4m")
    filters = ",".join(f for f in (vf, "setfield=prog", "format=yuv422p") if f)
    made = run(f"ffmpeg -loglevel error -y -f lavfi -i \"{source.format(**fields)}\" -frames:v {args.frames} "
               f"-vf {filters} -f yuv4mpegpipe {path}")
    if made.returncode != 0:
        return kind, name, size, vf, None, made.stderr.strip()
    return kind, name, size, vf, *judge(path, args)


def judge(path, args):
    """Whether chromdn-stream warned; what comb_scan saw, and how far frame
    mode's chroma lies from field mode's (PSNR of Cb and Cr, dB)."""
    tool = os.path.join(args.build, "chromdn-stream")
    header = open(path, "rb").readline().decode()
    assert " Ip" in header, header
    frame, field = path + ".frame.y4m", path + ".field.y4m"
    stream = run(f"{tool} {path} {frame}")
    run(f"{tool} --mode field {path} {field}")
    psnr = run(f"ffmpeg -hide_banner -i {frame} -i {field} -lavfi psnr -f null -").stderr
    apart = re.search(r"PSNR y:\S+ u:(\S+) v:(\S+)", psnr)
    scan = run(f"{os.path.join(args.build, 'bench', 'comb_scan')} {path}").stdout.strip()
    for f in (path, frame, field):
        os.remove(f)
    return "warning" in stream.stderr, f"{scan:48} Cb,Cr {apart.group(1)},{apart.group(2)} dB"


def sample_jobs(args, tmp):
    """The project's own sample sequences (720 x 576), as YUV4MPEG2."""
    out = []
    for kind, name, extra in (("progressive", "zfrgen sample", ""), ("interlaced", "zfrgen sample", " interlaced")):
        prefix = os.path.join(tmp, name.replace(" ", "_") + kind)
        subprocess.run(f"{os.path.join(args.build, 'zfrgen')} 720 576 {args.frames} {prefix}{extra} && "
                       f"cat {prefix}0*.zfr > {prefix}.uyvy && rm {prefix}0*.zfr && "
                       f"ffmpeg -loglevel error -y -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i {prefix}.uyvy "
                       f"-vf setfield=prog -pix_fmt yuv422p -f yuv4mpegpipe {prefix}.y4m && rm {prefix}.uyvy",
                       shell=True, check=True)
        out.append((kind, name, "720x576", "", *judge(prefix + ".y4m", args)))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--frames", type=int, default=30)
    p.add_argument("--sizes", default="720x576,1920x1080")
    p.add_argument("--jobs", type=int, default=6)
    args = p.parse_args()
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as tmp:
        jobs = []
        for size in args.sizes.split(","):
            jobs += [("progressive", n, s, "", size, args, tmp) for n, s in PROGRESSIVE.items()]
            jobs += [("interlaced", n, s, vf, size, args, tmp) for n, s in MOVING.items() for vf in WEAVES.values()]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(clip, jobs))
        results += sample_jobs(args, tmp)
    totals = {}
    weave_name = {v: k for k, v in WEAVES.items()}
    for kind, name, size, vf, warned, scan in results:
        if warned is None:
            print(f"{kind:12} {size:10} {name}: ffmpeg failed: {scan}")
            continue
        label = name + (f", {weave_name[vf]}" if vf else "")
        print(f"{kind:12} {size:10} {'WARNED ' if warned else 'quiet  '} {scan:72} {label}")
        # At stake: the watch saw motion, and frame mode's chroma differs
        # from field mode's (grey sources have none to smear).
        at_stake = int(re.search(r"moving=(\d+)", scan).group(1)) >= 3 and "inf" not in scan.split("Cb,Cr")[1]
        for key in (kind, kind + " at stake") if at_stake else (kind,):
            t = totals.setdefault(key, [0, 0])
            t[0] += warned
            t[1] += 1

    def rate(key):
        warned, clips = totals.get(key, [0, 0])
        return f"{warned} of {clips} ({100 * warned / max(clips, 1):.1f} %)"
    print(f"false positives: {rate('progressive')} progressive clips")
    print(f"hits: {rate('interlaced')} interlaced clips; {rate('interlaced at stake')} of those that move "
          "and have colour that frame mode smears")


if __name__ == "__main__":
    main()
