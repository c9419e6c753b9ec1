#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes two sample sequences with zfrgen and converts them with chromdn:
# a progressive one in frame mode, an interlaced one in both modes.
#   tools/sample.sh [build-dir]     (default: build)
set -euo pipefail
build=${1:-build}
out=$build/sample
rm -rf "$out"
mkdir -p "$out"
w=720 h=576 frames=50

"$build/zfrgen" $w $h $frames "$out/prog"
"$build/zfrgen" $w $h $frames "$out/intl" interlaced
"$build/chromdn" $w $h "$out/prog" "$out/prog.yuv" 0
"$build/chromdn" $w $h "$out/intl" "$out/intl-field.yuv" 1
"$build/chromdn" $w $h "$out/intl" "$out/intl-frame.yuv" 0

echo
echo "(each 'Cannot open input file' line above is the normal end of a run: the first frame number not found)"
echo "samples: $frames frames of $w x $h each, $out/prog*.zfr (progressive) and $out/intl*.zfr (interlaced)"
for f in prog intl-field intl-frame; do
  echo "output:  $out/$f.yuv ($(stat -c %s "$out/$f.yuv") bytes, planar 4:2:0)"
done
echo "view:    ffplay -f rawvideo -pixel_format yuv420p -video_size ${w}x$h $out/intl-field.yuv"
echo "still:   ffmpeg -f rawvideo -pixel_format yuv420p -video_size ${w}x$h -i $out/intl-field.yuv -frames:v 1 $out/intl-field.png"
