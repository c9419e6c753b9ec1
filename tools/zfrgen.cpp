// SPDX-License-Identifier: BSD-2-Clause
// Writes a test sequence of packed 4:2:2 frame files (Cb Y Cr Y, no header)
// named <prefix>00000.zfr, <prefix>00001.zfr, ...
//
//   zfrgen <width> <height> <frames> <prefix> [interlaced]
//
// The picture has three bands: colour bars; a red box moving over grey (its
// edges move every frame); fine horizontal stripes of opposite colours, one
// line apart on the left and two lines apart on the right. With
// "interlaced", the odd lines (bottom field) show the box half a frame later
// than the even lines (top field), as an interlaced camera takes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ycc {
    unsigned char y, cb, cr;
};

// 75% colour bars, studio range.
const ycc bars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                     {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
const ycc grey = {128, 128, 128}, red = {81, 90, 240};
const ycc light = {200, 64, 192}, dark = {60, 192, 64};

// The colour at (x, y) at time t, in half frames.
ycc pixel(int w, int h, int x, int y, int t) {
    if (y < h / 3) return bars[x * 8 / (w > 0 ? w : 1)];
    if (y < 2 * h / 3) {
        const int bw = w / 6 + 1, bh = h / 6 + 1;
        const int span = w > bw ? w - bw : 1;
        const int bx = (t * 4) % (2 * span), left = bx < span ? bx : 2 * span - bx;
        const int top = h / 3 + (h / 3 - bh) / 2;
        const bool inside = x >= left && x < left + bw && y >= top && y < top + bh;
        return inside ? red : grey;
    }
    const bool stripe = x < w / 2 ? y % 2 == 0 : y / 2 % 2 == 0;
    return stripe ? light : dark;
}

}  // namespace

int main(int argc, char** argv) {
    const bool interlaced = argc == 6 && std::strcmp(argv[5], "interlaced") == 0;
    if ((argc != 5 && !interlaced) || std::atoi(argv[1]) <= 0 || std::atoi(argv[2]) <= 0) {
        std::fputs("usage: zfrgen <width> <height> <frames> <prefix> [interlaced]\n", stderr);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    std::vector<unsigned char> packed(2 * static_cast<size_t>(w) * h);
    for (int f = 0; f < frames; f++) {
        // Bytes by position over the whole frame: odd ones luma; the even ones
        // take Cb and Cr of the first pixel of their pair.
        for (size_t p = 0; p < packed.size(); p++) {
            const size_t i = p / 2, first = p % 2 ? i : i & ~size_t{1};
            const int x = static_cast<int>(first % w), y = static_cast<int>(first / w);
            const int t = 2 * f + (interlaced && y % 2 == 1 ? 1 : 0);
            const ycc c = pixel(w, h, x, y, t);
            packed[p] = p % 2 ? c.y : p % 4 == 0 ? c.cb : c.cr;
        }
        char num[16];
        std::snprintf(num, sizeof num, "%05d", f);
        const std::string name = std::string(argv[4]) + num + ".zfr";
        FILE* out = std::fopen(name.c_str(), "wb");
        if (!out || std::fwrite(packed.data(), 1, packed.size(), out) != packed.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "zfrgen: cannot write <%s>\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
