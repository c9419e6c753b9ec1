#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""How often the interlace watch warns where it should not, and where it
should, side by side with ffmpeg's idet filter on the same clips.

Makes clips with ffmpeg (4:2:2 YUV4MPEG2 whose header says Ip, as ffmpeg
writes one unless told the field order): progressive ones from ffmpeg's
test sources (moving, still, scrolling, zooming, noisy, film-like 24p) and
the project's progressive sample sequence, and interlaced ones made from
moving sources at twice the frame rate (50p for 576 lines, 60p for 1080) by
ffmpeg's interlace and tinterlace filters (each field from its own moment)
and the project's interlaced sample. For each clip it runs chromdn-stream
as a user would (no --mode) and notes whether it warned; build/bench/
comb_scan for what the watch saw (pictures looked at, of them moving ones,
of those combed ones, and the field order); how far frame mode's chroma
lies from field mode's (PSNR of Cb and Cr, dB: what a warning saves); and
ffmpeg's idet over the whole clip, whose multi-frame tallies call a clip
interlaced when TFF + BFF outnumber Progressive. Prints a line a clip, then
for both the false-positive rate (on progressive clips) and the hit rate (on
interlaced ones; and on those where frame mode smears the chroma visibly,
below 40 dB of field mode's on Cb or Cr), with the clips each missed or
flagged wrongly. Every clip is made anew from its recipe, with fixed seeds:
the same clips on every run, but for gradients, which ffmpeg draws a little
differently each time even with a seed (its PSNR moves by a few dB).

  bench/comb_rates.py [--build build] [--frames 30] [--sizes 720x576,1920x1080] [--jobs 3]

Run it on a few cores of its own, as: taskset -c 7-9 bench/comb_rates.py --jobs 3
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import tempfile

# name: lavfi source, with {s} for the size, {w} {h} {w2} {h2} for the
# width, the height and twice each, and {r} for the rate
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
    "gradients": "gradients=size={s}:rate={r}:speed=0.5:seed=1",
    "sierpinski": "sierpinski=size={s}:rate={r}:seed=1",
    "life (one-pixel cells)": "life=size={s}:rate={r}:mold=10:ratio=0.3:seed=1",
    "cellauto (scrolls a row a frame)": "cellauto=size={s}:rate={r}:seed=1",
    "testsrc2 scrolled down": "testsrc2=size={s}:rate={r},scroll=vertical=0.004",
    "testsrc2 scrolled sideways": "testsrc2=size={s}:rate={r},scroll=horizontal=0.01",
    "rgbtestsrc scrolled down": "rgbtestsrc=size={s}:rate={r},scroll=vertical=0.004",
    "rgbtestsrc rolled down faster, as credits roll": "rgbtestsrc=size={s}:rate={r},scroll=vertical=0.006",
    "smptehdbars rolled down": "smptehdbars=size={s}:rate={r},scroll=vertical=0.004",
    "testsrc rolled down": "testsrc=size={s}:rate={r},scroll=vertical=0.005",
    "rgbtestsrc rolled down, film-like 24p": "rgbtestsrc=size={s}:rate=24,scroll=vertical=0.0045",
    "testsrc panned down, 1 row a frame": "testsrc=size={w}x{h2}:rate={r},crop={w}:{h}:0:'mod(n\\,{h})'",
    "testsrc panned down, 2 rows a frame": "testsrc=size={w}x{h2}:rate={r},crop={w}:{h}:0:'mod(n*2\\,{h})'",
    "testsrc panned down, 3 rows a frame": "testsrc=size={w}x{h2}:rate={r},crop={w}:{h}:0:'mod(n*3\\,{h})'",
    "smptebars panned, 3 columns a frame": "smptebars=size={w2}x{h}:rate={r},crop={w}:{h}:'mod(n*3\\,{w})':0",
    "testsrc2 zoomed in": "testsrc2=size={s}:rate={r},zoompan=z='1+0.01*on':d=1:s={s}:fps={r}",
    "testsrc2 with noise 10": "testsrc2=size={s}:rate={r},noise=alls=10:allf=t:all_seed=1",
    "testsrc2 with noise 30": "testsrc2=size={s}:rate={r},noise=alls=30:allf=t:all_seed=1",
    "testsrc2, film-like 24p": "testsrc2=size={s}:rate=24",
    "mandelbrot, film-like 24p": "mandelbrot=size={s}:rate=24",
    "smptebars panned, film-like 24p": "smptebars=size={w2}x{h}:rate=24,crop={w}:{h}:'mod(n*8\\,{w})':0",
}
# Interlaced: a moving source at twice the rate ({r2}), two frames woven into one.
MOVING = {
    "testsrc2": "testsrc2=size={s}:rate={r2}",
    "testsrc": "testsrc=size={s}:rate={r2}",
    "mandelbrot (zoom)": "mandelbrot=size={s}:rate={r2}",
    "gradients": "gradients=size={s}:rate={r2}:speed=0.5:seed=1",
    "sierpinski": "sierpinski=size={s}:rate={r2}:seed=1",
    "life": "life=size={s}:rate={r2}:mold=10:ratio=0.3:seed=1",
    "cellauto": "cellauto=size={s}:rate={r2}:seed=1",
    "testsrc2 scrolled down": "testsrc2=size={s}:rate={r2},scroll=vertical=0.002",
    "testsrc2 scrolled sideways": "testsrc2=size={s}:rate={r2},scroll=horizontal=0.005",
    "rgbtestsrc scrolled sideways": "rgbtestsrc=size={s}:rate={r2},scroll=horizontal=0.005",
    "testsrc panned down, 1 row a field": "testsrc=size={w}x{h2}:rate={r2},crop={w}:{h}:0:'mod(n\\,{h})'",
    "smptebars panned": "smptebars=size={w2}x{h}:rate={r2},crop={w}:{h}:'mod(n*2\\,{w})':0",
    "testsrc2 zoomed in": "testsrc2=size={s}:rate={r2},zoompan=z='1+0.005*on':d=1:s={s}:fps={r2}",
    "testsrc2 with noise 10": "testsrc2=size={s}:rate={r2},noise=alls=10:allf=t:all_seed=1",
}
WEAVES = {
    "interlace tff": "interlace=scan=tff",
    "interlace bff, no lowpass": "interlace=scan=bff:lowpass=off",
    "tinterlace interleave_top": "tinterlace=mode=interleave_top",
}
# Frames a second of each size: PAL's at 576 lines, 30 (woven from 60p) at 1080.
RATES = {576: 25, 1080: 30}


def run(cmd, **kw):
    return subprocess.run(cmd, shell=True, capture_output=True, text=True, **kw)


def clip(job):
    kind, name, source, vf, size, args, tmp = job
    w, h = map(int, size.split("x"))
    r = RATES.get(h, 25)
    fields = dict(s=size, w=w, h=h, w2=2 * w, h2=2 * h, r=r, r2=2 * r)
    path = os.path.join(tmp, f"{kind}-{abs(hash((name, vf, size)))}.y4m")
    filters = ",".join(f for f in (vf, "setfield=prog", "format=yuv422p") if f)
    made = run(f"ffmpeg -loglevel error -y -f lavfi -i \"{source.format(**fields)}\" -frames:v {args.frames} "
               f"-vf {filters} -f yuv4mpegpipe {path}")
    if made.returncode != 0:
        return kind, name, size, vf, None, made.stderr.strip()
    return kind, name, size, vf, judge(path, args)


def judge(path, args):
    """What the watch, chromdn-stream and idet say of a clip, and how far
    frame mode's chroma lies from field mode's."""
    tool = os.path.join(args.build, "chromdn-stream")
    header = open(path, "rb").readline().decode()
    assert " Ip" in header, header
    frame, field = path + ".frame.y4m", path + ".field.y4m"
    stream = run(f"{tool} {path} {frame}")
    run(f"{tool} --mode field {path} {field}")
    psnr = run(f"ffmpeg -hide_banner -i {frame} -i {field} -lavfi psnr -f null -").stderr
    apart = re.search(r"PSNR y:\S+ u:(\S+) v:(\S+)", psnr)
    idet = run(f"ffmpeg -hide_banner -i {path} -vf idet -f null -").stderr
    tallies = re.search(r"Multi frame detection: TFF:\s*(\d+) BFF:\s*(\d+) Progressive:\s*(\d+) Undetermined:\s*(\d+)",
                        idet)
    tff, bff, prog, undet = map(int, tallies.groups())
    scan = run(f"{os.path.join(args.build, 'bench', 'comb_scan')} {path}").stdout.strip()
    for f in (path, frame, field):
        os.remove(f)
    u, v = (float(x) if x != "inf" else float("inf") for x in apart.groups())
    return {"warned": "warning" in stream.stderr, "scan": scan, "psnr": min(u, v),
            "idet": tff + bff > prog, "idet_tallies": f"T{tff} B{bff} P{prog} U{undet}"}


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
        out.append((kind, name, "720x576", "", judge(prefix + ".y4m", args)))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--frames", type=int, default=30)
    p.add_argument("--sizes", default="720x576,1920x1080")
    p.add_argument("--jobs", type=int, default=3)
    args = p.parse_args()
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as tmp:
        jobs = []
        for size in args.sizes.split(","):
            jobs += [("progressive", n, s, "", size, args, tmp) for n, s in PROGRESSIVE.items()]
            jobs += [("interlaced", n, s, vf, size, args, tmp) for n, s in MOVING.items() for vf in WEAVES.values()]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(clip, jobs))
        results += sample_jobs(args, tmp)
    weave_name = {v: k for k, v in WEAVES.items()}
    groups = {}  # (kind, visible smear or not) -> [(label, result)]
    for kind, name, size, vf, got in results:
        if not isinstance(got, dict):
            print(f"{kind:12} {size:10} {name}: ffmpeg failed: {got}")
            continue
        label = f"{name}{', ' + weave_name[vf] if vf else ''} at {size.split('x')[1]}"
        print(f"{kind:12} {'WARNED' if got['warned'] else 'quiet ':7} idet {'interl.' if got['idet'] else 'progr. '} "
              f"{got['idet_tallies']:22} {got['scan']:46} Cb/Cr {got['psnr']:6.2f} dB  {label}")
        groups.setdefault(kind, []).append((label, got))
        if kind == "interlaced" and got["psnr"] < 40:
            groups.setdefault("interlaced, frame mode below 40 dB", []).append((label, got))

    def rate(key, who):
        clips = groups.get(key, [])
        said = [label for label, got in clips if got[who]]
        other = [label for label, got in clips if not got[who]]
        named = said if key == "progressive" else other
        what = "wrongly flagged" if key == "progressive" else "missed"
        return (f"{len(said)} of {len(clips)} ({100 * len(said) / max(len(clips), 1):.1f} %)"
                + (f"; {what}: {'; '.join(named)}" if named else ""))

    for who, title in (("warned", "the watch (chromdn-stream's warning)"), ("idet", "ffmpeg's idet (multi-frame)")):
        print(f"\n{title}:")
        print(f"  false positives: {rate('progressive', who)} progressive clips")
        print(f"  hits: {rate('interlaced', who)} interlaced clips")
        print(f"  hits where frame mode smears the chroma (Cb or Cr below 40 dB of field mode's): "
              f"{rate('interlaced, frame mode below 40 dB', who)}")


if __name__ == "__main__":
    main()
