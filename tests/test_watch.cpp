// SPDX-License-Identifier: BSD-2-Clause
// The interlace watch (chromdn_watch_*) on pictures made here: a box moving
// over a background, woven from two moments (interlaced, either field
// first) or taken at one (progressive), with still one-line stripes below
// it, or noise, or standing still; in every format the library has, with
// padded rows and guard bytes around the plane, top-down and bottom-up;
// sizes too small to judge, and the arguments it refuses.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

enum class content { top_first, bottom_first, progressive, scrolling, rolling, noise, still };

// Luma of frame n at (x, y), 8-bit: a light box 6 columns a frame across a
// dark background, the later field's rows half a frame on when
// interlaced, and below it still stripes one line high; or stripes one
// line high over the whole picture, a row further down each frame; or
// bands 16 rows high rolling down 3 or 4 rows a frame, as credits roll.
int value(content kind, int w, int h, int x, int y, int n, std::mt19937& rng) {
    if (kind == content::noise) return static_cast<int>(rng() % 256);
    if (kind == content::scrolling) return (y + n) % 2 ? 40 : 220;  // stripes one line high, down a row a frame
    if (kind == content::rolling) {  // bands 16 rows high of three greys, 3.5 rows further down each frame
        static constexpr int greys[3] = {63, 145, 41};
        return greys[(y - static_cast<int>(3.5 * n) + 16 * 3 * 64) / 16 % 3];
    }
    if (y >= 3 * h / 4) return y % 2 ? 40 : 220;  // the stripes
    const bool later = (kind == content::top_first && y % 2) || (kind == content::bottom_first && y % 2 == 0);
    const double t = kind == content::still ? 0 : n + (later ? 0.5 : 0.0);
    const int left = static_cast<int>(6 * t) % (w / 2 + 1), top = h / 8, bottom = h / 2;
    return x >= left && x < left + w / 3 && y >= top && y < bottom ? 200 : 50;
}

// A picture of one format: its luma as `value` says (at the format's depth
// and alignment), chroma mid-grey, rows `pad` bytes longer than they need,
// every plane inside guard bytes; stored bottom-up when asked.
struct picture {
    std::vector<std::vector<uint8_t>> mem;
    chromdn_picture pic{};

    picture(int format, content kind, int w, int h, int n, int pad, bool bottom_up, std::mt19937& rng) {
        const chromdn_format_info* info = chromdn_format_describe(format);
        pic.format = format;
        pic.width = w;
        pic.height = bottom_up ? -h : h;
        mem.resize(info->planes);
        for (int p = 0; p < info->planes; p++) {
            int row_bytes = 0, rows = 0;
            EXPECT_EQ(chromdn_plane_size(format, w, h, p, &row_bytes, &rows), CHROMDN_OK);
            pic.stride[p] = row_bytes + pad;
            mem[p].assign(size_t(pic.stride[p]) * rows + 128, 0xa5);
            pic.data[p] = mem[p].data() + 64;
            for (int r = 0; r < rows; r++) fill_row(format, *info, p, row(p, r, rows), w);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) put_luma(format, *info, row(0, y, h), x, value(kind, w, h, x, y, n, rng));
    }

    // Row r of plane p, top-down, wherever it is stored.
    uint8_t* row(int p, int r, int rows) {
        const int stored = pic.height < 0 ? rows - 1 - r : r;
        return static_cast<uint8_t*>(pic.data[p]) + ptrdiff_t(stored) * pic.stride[p];
    }

    static void put_word(uint8_t* at, int v) {
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
    }

    // Every sample of a row mid-grey (luma is written over it after).
    static void fill_row(int format, const chromdn_format_info& info, int p, uint8_t* row, int w) {
        int row_bytes = 0;
        chromdn_plane_size(format, w, 1, p, &row_bytes, nullptr);
        if (format == CHROMDN_V210) {
            for (int b = 0; b + 4 <= row_bytes; b += 4) {
                const uint32_t v = 512u | 512u << 10 | 512u << 20;
                std::memcpy(row + b, &v, 4);  // little-endian, as the tests' machines are
            }
        } else if (info.bits == 8) {
            std::memset(row, 128, size_t(row_bytes));
        } else {
            for (int b = 0; b + 2 <= row_bytes; b += 2) put_word(row + b, (1 << (info.bits - 1)) << info.shift);
        }
    }

    static void put_luma(int format, const chromdn_format_info& info, uint8_t* row, int x, int v8) {
        const int v = v8 << (info.bits - 8);
        switch (format) {
        case CHROMDN_UYVY: row[2 * x + 1] = static_cast<uint8_t>(v); return;
        case CHROMDN_YUY2: row[2 * x] = static_cast<uint8_t>(v); return;
        case CHROMDN_Y210: put_word(row + 4 * x, v << info.shift); return;
        case CHROMDN_V210: {
            static constexpr int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
            uint8_t* at = row + 16 * (x / 6) + 4 * word[x % 6];
            uint32_t w;
            std::memcpy(&w, at, 4);
            w = (w & ~(0x3ffu << shift[x % 6])) | uint32_t(v) << shift[x % 6];
            std::memcpy(at, &w, 4);
            return;
        }
        default: break;
        }
        if (info.bits == 8)
            row[x] = static_cast<uint8_t>(v);
        else
            put_word(row + 2 * x, v << info.shift);
    }
};

struct run {
    int verdict;
    int at;  // the picture that decided, -1 if none did
    chromdn_watch_tally seen;
};

run watch(content kind, int w, int h, int frames, int format = CHROMDN_I422, int pad = 0, bool bottom_up = false) {
    std::mt19937 rng(7);
    chromdn_watch* watch = nullptr;
    EXPECT_EQ(chromdn_watch_new(w, h, &watch), CHROMDN_OK);
    run out{CHROMDN_WATCH_LOOKING, -1, {}};
    for (int n = 0; n < frames && out.verdict == CHROMDN_WATCH_LOOKING; n++) {
        const picture p(format, kind, w, h, n, pad, bottom_up, rng);
        out.verdict = chromdn_watch_look(watch, &p.pic);
        if (out.verdict != CHROMDN_WATCH_LOOKING) out.at = n;
    }
    out.seen = *chromdn_watch_seen(watch);
    chromdn_watch_free(watch);
    return out;
}

// Interlaced motion is found within the first moving pictures, with its
// field order, though still one-line stripes comb every weave; a
// progressive picture with the same stripes, noise and a still picture
// are not, and each is decided: after the first moving pictures, or the
// first pictures the watch looks at.
TEST(InterlaceWatch, FindsTwoMomentsInMovingInterlacedPicturesOnly) {
    struct watch_case {
        const char* name;
        content kind;
        int w, h;
        int verdict;
        int at;  // the picture that decides
        int order;
    };
    const watch_case cases[] = {
        {"top field first, 720x576", content::top_first, 720, 576, CHROMDN_WATCH_COMBED, 3, 't'},
        {"bottom field first, 720x576", content::bottom_first, 720, 576, CHROMDN_WATCH_COMBED, 3, 'b'},
        {"top field first, 1920x1080 (every sixth column)", content::top_first, 1920, 1080, CHROMDN_WATCH_COMBED, 3,
         't'},
        {"bottom field first, 64x48", content::bottom_first, 64, 48, CHROMDN_WATCH_COMBED, 3, 'b'},
        {"progressive with still stripes", content::progressive, 720, 576, CHROMDN_WATCH_NOT_COMBED, 5, 0},
        {"stripes scrolling a row a frame", content::scrolling, 720, 576, CHROMDN_WATCH_NOT_COMBED, 49, 0},
        {"bands rolling 3.5 rows a frame", content::rolling, 720, 576, CHROMDN_WATCH_NOT_COMBED, 5, 0},
        {"noise", content::noise, 352, 288, CHROMDN_WATCH_NOT_COMBED, 49, 0},
        {"still", content::still, 720, 576, CHROMDN_WATCH_NOT_COMBED, 49, 0},
    };
    for (const watch_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run r = watch(c.kind, c.w, c.h, 60);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.at, c.at);
        EXPECT_EQ(r.seen.verdict, c.verdict);
        EXPECT_EQ(r.seen.pictures, c.at + 1);
        EXPECT_EQ(r.seen.field_order, c.order);
        if (c.verdict == CHROMDN_WATCH_COMBED) {
            EXPECT_EQ(r.seen.combed, 3);
        } else {
            // Progressive motion counts, and a roll by an odd number of
            // rows, whose one weave across fits as well as its own, is not
            // taken for two moments; noise and stillness fit every weave
            // alike and do not count, nor does a scroll whose weaves across
            // fit better than the picture's own.
            EXPECT_EQ(r.seen.moving, c.kind == content::progressive || c.kind == content::rolling ? 5 : 0);
            EXPECT_EQ(r.seen.combed, 0);
        }
    }
}

// Every format, source or result, padded rows, top-down and bottom-up: the
// same luma seen, so the same verdict, at the same picture, with the same
// counts as 8-bit planar.
TEST(InterlaceWatch, EveryFormatAsEightBitPlanar) {
    for (const content kind : {content::top_first, content::progressive}) {
        const run planar = watch(kind, 96, 60, 60);
        EXPECT_EQ(planar.verdict, kind == content::top_first ? CHROMDN_WATCH_COMBED : CHROMDN_WATCH_NOT_COMBED);
        for (int f = chromdn_format_next(0); f; f = chromdn_format_next(f))
            for (const bool bottom_up : {false, true}) {
                SCOPED_TRACE(std::string(chromdn_format_describe(f)->name) + (bottom_up ? ", bottom-up" : ""));
                const run r = watch(kind, 96, 60, 60, f, 36, bottom_up);
                EXPECT_EQ(r.verdict, planar.verdict);
                EXPECT_EQ(r.at, planar.at);
                EXPECT_EQ(r.seen.moving, planar.seen.moving);
                EXPECT_EQ(r.seen.combed, planar.seen.combed);
                EXPECT_EQ(r.seen.field_order, planar.seen.field_order);
            }
    }
}

// Too few rows to weave a row with the rows around it, or no column:
// decided at once, nothing read. Four rows, the fewest, are read within
// the plane (the guard bytes and the sanitizers tell).
TEST(InterlaceWatch, PicturesTooSmallToJudge) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{720, 3}, std::pair{0, 576}, std::pair{16, -2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        chromdn_watch* watch = nullptr;
        ASSERT_EQ(chromdn_watch_new(w, h, &watch), CHROMDN_OK);
        EXPECT_EQ(chromdn_watch_seen(watch)->verdict, CHROMDN_WATCH_NOT_COMBED);
        const chromdn_picture none{CHROMDN_I420, w, h, {nullptr, nullptr, nullptr}, {w, w, w}};
        EXPECT_EQ(chromdn_watch_look(watch, &none), CHROMDN_WATCH_NOT_COMBED);
        EXPECT_EQ(chromdn_watch_seen(watch)->pictures, 0);
        chromdn_watch_free(watch);
    }
    for (const content kind : {content::still, content::top_first}) {
        const run smallest = watch(kind, 7, 4, 60, CHROMDN_UYVY, 0, false);
        EXPECT_NE(smallest.verdict, CHROMDN_WATCH_LOOKING);
        EXPECT_GT(smallest.seen.pictures, 1);
    }
}

// What the watch refuses, the picture not counted; once decided, every
// call gives the verdict without reading the picture.
TEST(InterlaceWatch, Refusals) {
    chromdn_watch* watch = reinterpret_cast<chromdn_watch*>(&watch);
    EXPECT_EQ(chromdn_watch_new(16, 8, nullptr), CHROMDN_ENULL);
    EXPECT_EQ(chromdn_watch_new(-1, 8, &watch), CHROMDN_ENEGATIVE);
    EXPECT_EQ(watch, nullptr);
    EXPECT_EQ(chromdn_watch_new(CHROMDN_MAX_SIZE + 1, 8, &watch), CHROMDN_ETOOLARGE);
    EXPECT_EQ(chromdn_watch_new(16, -CHROMDN_MAX_SIZE - 1, &watch), CHROMDN_ETOOLARGE);
    EXPECT_EQ(chromdn_watch_seen(nullptr), nullptr);
    chromdn_watch_free(nullptr);

    ASSERT_EQ(chromdn_watch_new(18, 8, &watch), CHROMDN_OK);
    std::mt19937 rng(1);
    const picture good(CHROMDN_I422_10, content::top_first, 18, 8, 0, 0, false, rng);
    const picture v210(CHROMDN_V210, content::top_first, 18, 8, 0, 0, false, rng);
    auto with = [](chromdn_picture p, auto change) {
        change(p);
        return p;
    };
    struct refusal {
        const char* name;
        chromdn_picture pic;
        int result;
    };
    const refusal refusals[] = {
        {"a NULL luma plane", with(good.pic, [](auto& p) { p.data[0] = nullptr; }), CHROMDN_ENULL},
        {"an unknown format", with(good.pic, [](auto& p) { p.format = 11; }), CHROMDN_EFORMAT},
        {"another width", with(good.pic, [](auto& p) { p.width = 16; }), CHROMDN_ESIZE},
        {"another height", with(good.pic, [](auto& p) { p.height = 10; }), CHROMDN_ESIZE},
        {"the least height", with(good.pic, [](auto& p) { p.height = INT_MIN; }), CHROMDN_ESIZE},
        {"a stride below a row", with(good.pic, [](auto& p) { p.stride[0] = 34; }), CHROMDN_ESTRIDE},
        {"words at an odd address", with(good.pic, [](auto& p) { p.data[0] = static_cast<uint8_t*>(p.data[0]) + 1; }),
         CHROMDN_EALIGN},
        {"words with an odd stride", with(good.pic, [](auto& p) { p.stride[0] = 37; }), CHROMDN_EALIGN},
    };
    EXPECT_EQ(chromdn_watch_look(nullptr, &good.pic), CHROMDN_ENULL);
    EXPECT_EQ(chromdn_watch_look(watch, nullptr), CHROMDN_ENULL);
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(chromdn_watch_look(watch, &r.pic), r.result);
    }
    EXPECT_EQ(chromdn_watch_seen(watch)->pictures, 0);
    chromdn_watch_free(watch);

    // An odd width a v210 watch cannot be fed.
    ASSERT_EQ(chromdn_watch_new(17, 8, &watch), CHROMDN_OK);
    const chromdn_picture odd = with(v210.pic, [](auto& p) { p.width = 17; });
    EXPECT_EQ(chromdn_watch_look(watch, &odd), CHROMDN_EWIDTH);
    chromdn_watch_free(watch);

    // Decided: the verdict again, the picture not read.
    ASSERT_EQ(chromdn_watch_new(720, 576, &watch), CHROMDN_OK);
    int verdict = CHROMDN_WATCH_LOOKING;
    for (int n = 0; verdict == CHROMDN_WATCH_LOOKING && n < 60; n++) {
        const picture p(CHROMDN_UYVY, content::top_first, 720, 576, n, 0, false, rng);
        verdict = chromdn_watch_look(watch, &p.pic);
    }
    ASSERT_EQ(verdict, CHROMDN_WATCH_COMBED);
    const int pictures = chromdn_watch_seen(watch)->pictures;
    const chromdn_picture gone{CHROMDN_UYVY, 720, 576, {nullptr, nullptr, nullptr}, {1440, 0, 0}};
    EXPECT_EQ(chromdn_watch_look(watch, &gone), CHROMDN_WATCH_COMBED);
    EXPECT_EQ(chromdn_watch_seen(watch)->pictures, pictures);
    chromdn_watch_free(watch);
}

}  // namespace
