#!/usr/bin/env bash
# Makes a sample sequence with zfrgen and converts it with chromdn.
#   tools/sample.sh [build-dir]     (default: build)
set -euo pipefail
build=${1:-build}
out=$build/sample
rm -rf "$out"
mkdir -p "$out"
w=720 h=576 frames=50

"$build/zfrgen" $w $h $frames "$out/prog"
"$build/chromdn" $w $h "$out/prog" "$out/prog.yuv" 0

echo "sample: $frames frames of $w x $h in $out/prog*.zfr"
echo "output: $out/prog.yuv ($(stat -c %s "$out/prog.yuv") bytes, planar 4:2:0)"
echo "view:   ffplay -f rawvideo -pixel_format yuv420p -video_size ${w}x$h $out/prog.yuv"
echo "still:  ffmpeg -f rawvideo -pixel_format yuv420p -video_size ${w}x$h -i $out/prog.yuv -frames:v 1 $out/prog.png"
