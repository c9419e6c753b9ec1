// SPDX-License-Identifier: BSD-2-Clause
#include "comb.h"

#include <cmath>
#include <cstdlib>

namespace chromdn {

namespace {

// Samples looked at a frame, at most: a grid over the picture, every
// step_x-th column of every step_y-th row (step_y odd, so that both fields'
// rows are looked at).
constexpr long long grid_samples = 1 << 18;

// Thresholds on the 8-bit scale (shifted up for more bits). A sample moves
// when it changed by `motion` from the frame before. It shows the comb when
// it lies at least comb / 2 from the mean of the rows next to it and less
// than half as far from the mean of the rows two away, and the sample
// beside it does the same on the same side: a comb runs along the rows,
// where noise and lone pixels do not. A frame moves when enough of its
// samples do, and shows the comb when enough of its moving samples do.
// bench/comb_rates.py measures them: the most a progressive clip showed is
// 2.7 % (ffmpeg's life, one-pixel cells); interlaced ones that move
// showed 3 to 35 %.
constexpr int motion = 16;
constexpr int comb = 40;
constexpr int moving_share = 1024;  // a frame moves when at least 1/1024 of its samples do,
constexpr int min_moving = 32;      // and at least this many
constexpr int combed_share = 20;    // it shows the comb when 1/20 of those do

inline int sample(const uint8_t* row, int x, int bytes) {
    if (bytes == 1) return row[x];
    return row[2 * x] | (row[2 * x + 1] << 8);
}

}  // namespace

comb_watch::comb_watch(int w, int h) : width(w), height(h) {
    const long long area = static_cast<long long>(w) * h;
    const int step = area > grid_samples ? static_cast<int>(std::ceil(std::sqrt(double(area) / grid_samples))) : 1;
    step_x = step;
    step_y = step | 1;
    if (w >= 1 && h >= 5) last.resize(static_cast<size_t>((w + step_x - 1) / step_x) * ((h - 4 + step_y - 1) / step_y));
    decided = last.empty();  // too small to show a comb
}

comb_watch::verdict comb_watch::look(const luma_plane& y) {
    if (decided) return verdict::not_combed;
    const int shift = y.bits > 8 ? y.bits - 8 : 0;
    const int moved = motion << shift, combed_at = comb << shift;
    const bool first = tally.frames == 0;
    long long moving = 0, combed = 0;
    size_t k = 0;
    const int bytes = y.bytes_per_sample;
    // The comb at one sample: signed (the other field lighter or darker),
    // or 0 where the row is not far from its neighbours' mean, or where
    // it is about as far from the mean of its own field's rows.
    auto comb_at = [&](const uint8_t* row, int x) {
        const uint8_t *up1 = row - y.stride, *down1 = row + y.stride;
        const int c = sample(row, x, bytes);
        const int adjacent = 2 * c - sample(up1, x, bytes) - sample(down1, x, bytes);
        const int two_away = 2 * c - sample(up1 - y.stride, x, bytes) - sample(down1 + y.stride, x, bytes);
        if (std::abs(adjacent) < combed_at || 2 * std::abs(two_away) >= std::abs(adjacent)) return 0;
        return adjacent > 0 ? 1 : -1;
    };
    for (int r = 2; r < height - 2; r += step_y) {
        const uint8_t* row = y.data + r * y.stride;
        for (int x = 0; x < width; x += step_x, k++) {
            const int c = sample(row, x, bytes);
            const int before = last[k];
            last[k] = static_cast<uint16_t>(c);
            if (first || std::abs(c - before) < moved) continue;
            moving++;
            // A comb runs along the rows, where the two fields part: the
            // sample beside shows the same, where noise or a lone pixel
            // does not.
            const int here = comb_at(row, x);
            if (here != 0 && x + 1 < width && comb_at(row, x + 1) == here) combed++;
        }
    }
    tally.frames++;
    if (!first && moving >= min_moving && moving * moving_share >= static_cast<long long>(last.size())) {
        tally.moving++;
        tally.samples = moving;
        tally.combed_samples = combed;
        if (combed * combed_share >= moving) tally.combed++;
    }
    // Combed when most of the moving frames are; decided once the first
    // moving frames are in, or the first frames did not move enough.
    if (tally.combed * 2 > moving_frames) {
        decided = true;
        return verdict::combed;
    }
    if (tally.moving == moving_frames || tally.frames == most_frames) decided = true;
    return decided ? verdict::not_combed : verdict::looking;
}

}  // namespace chromdn
