// SPDX-License-Identifier: BSD-2-Clause
// chromdn-stream's comb watch on pictures made here: a box moving over a
// background, woven from two moments (interlaced) or taken at one
// (progressive), with still one-line stripes beside it, or noise; in 8-bit
// planes and in 16-bit little-endian ones holding 10 or 12 bits, with
// padded rows and guard bytes around the plane; and sizes too small to
// judge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "comb.h"

namespace {

using chromdn::comb_watch;
using chromdn::luma_plane;

enum class content { interlaced, progressive, noise, still };

// Frame n of a picture: a light box 6 columns a frame across a dark
// background (rows of the odd field half a frame later when interlaced),
// and below it still stripes one line high.
int value(content kind, int w, int h, int x, int y, int n, std::mt19937& rng) {
    if (kind == content::noise) return static_cast<int>(rng() % 256);
    if (y >= 3 * h / 4) return y % 2 ? 40 : 220;  // the stripes
    const double t = kind == content::still ? 0 : n + (kind == content::interlaced && y % 2 ? 0.5 : 0.0);
    const int left = static_cast<int>(6 * t) % (w / 2 + 1), top = h / 8, bottom = h / 2;
    return x >= left && x < left + w / 3 && y >= top && y < bottom ? 200 : 50;
}

// A plane of frame n with `bytes` bytes a sample holding `bits` bits, rows
// `pad` bytes longer than they need, inside guard bytes.
struct plane {
    std::vector<uint8_t> mem;
    luma_plane y;
    plane(content kind, int w, int h, int n, int bytes, int bits, int pad, std::mt19937& rng) {
        const ptrdiff_t stride = ptrdiff_t(w) * bytes + pad;
        mem.assign(size_t(stride) * h + 128, 0xa5);
        uint8_t* data = mem.data() + 64;
        for (int r = 0; r < h; r++)
            for (int x = 0; x < w; x++) {
                const int v = value(kind, w, h, x, r, n, rng) << (bits - 8);
                uint8_t* at = data + r * stride + x * bytes;
                at[0] = static_cast<uint8_t>(v);
                if (bytes == 2) at[1] = static_cast<uint8_t>(v >> 8);
            }
        y = {data, stride, w, h, bytes, bits};
    }
};

struct run {
    comb_watch::verdict verdict;
    int at;  // the frame that decided, -1 if none did
    comb_watch::counts seen;
};

run watch(content kind, int w, int h, int frames, int bytes = 1, int bits = 8, int pad = 0) {
    std::mt19937 rng(7);
    comb_watch watch(w, h);
    run out{comb_watch::verdict::looking, -1, {}};
    for (int n = 0; n < frames && !watch.done(); n++) {
        const plane p(kind, w, h, n, bytes, bits, pad, rng);
        out.verdict = watch.look(p.y);
        if (watch.done()) out.at = n;
    }
    out.seen = watch.seen();
    return out;
}

// Interlaced motion is found within the first moving frames, and only
// there; a progressive picture, even with still one-line stripes, noise and
// a still picture are not, and each is decided: the first moving frames,
// or the first frames the watch looks at.
TEST(CombWatch, FindsTheCombOfMovingInterlacedFramesOnly) {
    struct watch_case {
        const char* name;
        content kind;
        int w, h;
        comb_watch::verdict verdict;
        int at;  // the frame that decides
    };
    const watch_case cases[] = {
        {"interlaced, 720x576", content::interlaced, 720, 576, comb_watch::verdict::combed, 3},
        {"interlaced, 1920x1080 (every third column)", content::interlaced, 1920, 1080, comb_watch::verdict::combed, 3},
        {"interlaced, 64x48", content::interlaced, 64, 48, comb_watch::verdict::combed, 3},
        {"progressive with still stripes", content::progressive, 720, 576, comb_watch::verdict::not_combed,
         comb_watch::moving_frames},
        {"noise", content::noise, 352, 288, comb_watch::verdict::not_combed, comb_watch::moving_frames},
        {"still", content::still, 720, 576, comb_watch::verdict::not_combed, comb_watch::most_frames - 1},
    };
    for (const watch_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run r = watch(c.kind, c.w, c.h, 60);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.at, c.at);
    }
}

// Ten and twelve bits in two bytes a sample, rows padded: the same samples
// seen, the same verdict at the same frame as eight bits.
TEST(CombWatch, SixteenBitPlanesAsEightBit) {
    for (const content kind : {content::interlaced, content::progressive, content::noise}) {
        const run eight = watch(kind, 100, 60, 60);
        EXPECT_EQ(eight.verdict == comb_watch::verdict::combed, kind == content::interlaced);
        for (const int bits : {10, 12}) {
            SCOPED_TRACE(std::to_string(bits) + " bits");
            const run wide = watch(kind, 100, 60, 60, 2, bits, 36);
            EXPECT_EQ(wide.verdict, eight.verdict);
            EXPECT_EQ(wide.at, eight.at);
            EXPECT_EQ(wide.seen.moving, eight.seen.moving);
            EXPECT_EQ(wide.seen.combed, eight.seen.combed);
            EXPECT_EQ(wide.seen.samples, eight.seen.samples);
            EXPECT_EQ(wide.seen.combed_samples, eight.seen.combed_samples);
        }
    }
}

// Too few rows to hold a row and two above and below it: decided at once,
// nothing read; five rows, the fewest, are read within the plane.
TEST(CombWatch, PicturesTooSmallToJudge) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{720, 4}, std::pair{2, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        comb_watch watch(w, h);
        EXPECT_TRUE(watch.done());
        EXPECT_EQ(watch.look({nullptr, w, w, h, 1, 8}), comb_watch::verdict::not_combed);
    }
    const run smallest = watch(content::still, 7, 5, 60);  // one row judged, its neighbours at the plane's edges
    EXPECT_EQ(smallest.verdict, comb_watch::verdict::not_combed);
    EXPECT_EQ(smallest.at, comb_watch::most_frames - 1);
}

}  // namespace
