// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chroma.h"
#include "levels.h"
#include "model.h"
#include "scalar.h"
#include "simd.h"

namespace {

class Chroma : public ::testing::Test {
protected:
    void TearDown() override { simd_cap(simd_best()); }
};

TEST_F(Chroma, ClipTableSaturatesItsWholeRange) {
    for (int i = -384; i < 640; i++) ASSERT_EQ(clip_tab[i], i < 0 ? 0 : i > 255 ? 255 : i) << i;
}

struct column_case {
    const char* what;
    int mode;
    std::vector<int> in, out;
};

std::vector<int> alternating(int rows, int even, int odd) {
    std::vector<int> v;
    for (int r = 0; r < rows; r++) v.push_back(r % 2 == 0 ? even : odd);
    return v;
}

std::vector<int> impulse(int rows, int at) {
    std::vector<int> v(rows, 0);
    v[at] = 255;
    return v;
}

const column_case progressive_columns[] = {
    {"one row gives nothing", 0, {77}, {}},
    {"two rows average, halves up", 0, {10, 21}, {16}},
    {"four rows", 0, {100, 0, 0, 0}, {50, 0}},
    {"step of six rows", 0, {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}, {2, 0, 14, 241, 255, 253}},
    {"impulse, lobes clipped", 0, impulse(24, 12), {0, 0, 0, 2, 0, 35, 114, 0, 5, 0, 0, 0}},
    {"alternation cancels", 0, alternating(16, 200, 50), {141, 120, 126, 125, 125, 124, 130, 109}},
    {"odd height drops the last row", 0, {9, 9, 9, 9, 9}, {9, 9}},
};

const column_case field_columns[] = {
    {"one row gives nothing", 1, {77}, {}},
    {"two rows keep the top row", 1, {10, 21}, {10}},
    {"four rows, top", 1, {100, 0, 0, 0}, {63, 0}},
    {"four rows, bottom", 1, {0, 100, 0, 0}, {0, 38}},
    {"step of six rows", 1, {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}, {0, 0, 96, 159, 255, 255}},
    {"impulse in the top field", 1, impulse(24, 12), {1, 0, 0, 0, 17, 0, 121, 0, 0, 0, 2, 0}},
    {"impulse in the bottom field", 1, impulse(24, 11), {0, 2, 0, 0, 0, 121, 0, 17, 0, 0, 0, 1}},
    {"fields stay apart", 1, alternating(16, 200, 50), alternating(8, 200, 50)},
    {"h mod 4 = 2 drops the last bottom row", 1, alternating(486, 200, 50), alternating(243, 200, 50)},
    {"odd height clamps to the other field", 1, alternating(15, 200, 50), {200, 50, 199, 54, 199, 40, 200}},
    {"any non-zero mode is field mode", -1, {0, 100, 0, 0}, {0, 38}},
    {"mode 2 too", 2, alternating(8, 200, 50), {200, 50, 200, 50}},
};

// Each column of a case repeated across 40 chroma columns, so that the
// vector loops and their scalar tails both see it.
void check_columns(const column_case& c) {
    const int h = static_cast<int>(c.in.size()), cw = 40;
    std::vector<uint8_t> src;
    for (int v : c.in) src.insert(src.end(), cw, static_cast<uint8_t>(v));
    std::vector<uint8_t> want;
    for (int v : c.out) want.insert(want.end(), cw, static_cast<uint8_t>(v));
    EXPECT_EQ(model::decimate(src.data(), 2 * cw, h, c.mode), want) << c.what << " (model)";
    for (simd level : levels()) {
        simd_cap(level);
        std::vector<uint8_t> dst(want.size() + 16, 0xee);
        chroma_decimate(src.data(), dst.data(), 2 * cw, h, c.mode);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + want.size()), want)
            << c.what << " (" << simd_name(level) << ")";
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + want.size(), dst.end()), std::vector<uint8_t>(16, 0xee))
            << c.what << ": wrote past the plane";
    }
}

TEST_F(Chroma, ProgressiveColumns) {
    for (const column_case& c : progressive_columns) check_columns(c);
}

TEST_F(Chroma, FieldColumns) {
    for (const column_case& c : field_columns) check_columns(c);
}

TEST_F(Chroma, FieldModeReadsNothingForOneRow) {
    std::vector<uint8_t> dst(8, 0x5a);
    for (simd level : levels()) {
        simd_cap(level);
        chroma_decimate(nullptr, dst.data(), 16, 1, 1);
        chroma_decimate(nullptr, dst.data(), 16, 1, 0);
    }
    EXPECT_EQ(dst, std::vector<uint8_t>(8, 0x5a));
}

TEST_F(Chroma, FlatPlaneStaysFlat) {
    for (int mode : {0, 1})
        for (int h = 1; h <= 30; h++) {
            const std::vector<uint8_t> src(static_cast<size_t>(37) * h, 201);
            std::vector<uint8_t> dst(static_cast<size_t>(37) * (h / 2) + 1, 3);
            chroma_decimate(src.data(), dst.data(), 75, h, mode);
            for (size_t i = 0; i + 1 < dst.size(); i++) ASSERT_EQ(dst[i], 201) << "h " << h << " mode " << mode;
            ASSERT_EQ(dst.back(), 3);
        }
}

// Random bytes, or only 0 and 255 (which drive the sums to their extremes),
// or sparse spikes over a flat ground.
std::vector<uint8_t> random_plane(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> p(n);
    const unsigned kind = rng() % 3;
    for (auto& b : p) {
        const unsigned r = rng();
        b = static_cast<uint8_t>(kind == 0 ? r : kind == 1 ? (r & 1) * 255 : r % 17 == 0 ? r >> 8 : 128);
    }
    return p;
}

// The program's filter against the model on random planes: every level,
// both modes, chroma widths 0 to 70, heights 1 to 40 and whole pictures.
// The output starts filled with 0x00 in one run and 0xff in the other, so a
// sample never written shows, and bytes after the plane must stay as filled.
void check_random(int w, int h, std::mt19937& rng, const std::string& seed) {
    const size_t cw = static_cast<unsigned>(w) / 2, n = cw * (h / 2);
    const std::vector<uint8_t> src = random_plane(rng, cw * h);
    for (int mode : {0, 1}) {
        const std::vector<uint8_t> want = model::decimate(src.data(), w, h, mode);
        for (simd level : levels()) {
            simd_cap(level);
            for (uint8_t fill : {0x00, 0xff}) {
                std::vector<uint8_t> dst(n + 8, fill);
                chroma_decimate(src.data(), dst.data(), w, h, mode);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), dst.begin()))
                    << "w " << w << " h " << h << " mode " << mode << " " << simd_name(level) << " seed " << seed;
                for (size_t i = n; i < dst.size(); i++) ASSERT_EQ(dst[i], fill) << "wrote past the plane, w " << w;
            }
        }
    }
}

TEST_F(Chroma, MatchesModelOnRandomPlanes) {
    const unsigned seed = test_seed();
    std::mt19937 rng(seed);
    const std::string s = std::to_string(seed) + " (set CHROMDN_SEED to replay)";
    for (int cw = 0; cw <= 70; cw++)
        for (int h = 1; h <= 40; h++) check_random(2 * cw + (h % 2), h, rng, s);
    for (auto [w, h] : {std::pair{720, 576}, {1920, 1080}, {1921, 487}, {66, 486}}) check_random(w, h, rng, s);
}

// Row by row as the conversion goes: source rows arrive a few at a time
// into a ring of 64 rows, and after each arrival the output rows reported
// ready are filtered. Rows not yet arrived (or already overwritten) hold
// garbage, so an output row filtered too early, or from a row the ring has
// dropped, comes out wrong. Both row counts: the program's h/2 and the
// library's ceil(h/2), whose last row of an odd h waits for the last rows.
// With a pair room (wide enough, or too narrow) and without, whose pairs
// made in one call are read by the next: a pair kept too long or made too
// early comes out wrong too.
TEST_F(Chroma, RowsReadySoFarAreExactThroughARing) {
    std::mt19937 rng(test_seed());
    const int ring = 64;
    for (int mode : {0, 1})
        for (int h : {1, 2, 3, 4, 5, 13, 14, 15, 16, 17, 40, 63, 64, 65, 200, 487})
            for (int rows : {h / 2, chroma_rows(h)})
                for (int with_room : {0, 1, 2}) {  // none, one as wide as the rows, one too narrow
                    const size_t cw = 1 + rng() % (with_room ? 100 : 40);
                    std::vector<uint8_t> pair_rows(pair_room::bytes(cw));
                    const std::vector<uint8_t> plane = random_plane(rng, cw * h);
                    const std::vector<uint8_t> want = model::decimate_rows(plane.data(), cw, h, mode, rows);
                    for (simd level : levels()) {
                        simd_cap(level);
                        std::vector<uint8_t> slots(cw * ring), dst(want.size(), 0xaa);
                        for (auto& b : slots) b = static_cast<uint8_t>(rng());
                        for (auto& b : pair_rows) b = static_cast<uint8_t>(rng());
                        pair_room room{pair_rows.data(), with_room == 2 ? cw - 1 : cw, -1};
                        int rows_in = 0, done = 0;
                        while (done < rows) {
                            const int more = std::min(h - rows_in, 1 + static_cast<int>(rng() % 30));
                            for (int r = rows_in; r < rows_in + more; r++)
                                std::copy_n(plane.begin() + static_cast<long>(r * cw), cw,
                                            slots.begin() + static_cast<long>(r % ring * cw));
                            rows_in += more;
                            const int ready = chroma_rows_ready(h, mode, rows_in, rows);
                            ASSERT_GE(ready, done);
                            chroma_decimate_rows(slots.data(), static_cast<ptrdiff_t>(cw), dst.data(),
                                                 static_cast<ptrdiff_t>(cw), cw, h, mode, done, ready, ring,
                                                 with_room ? &room : nullptr);
                            done = ready;
                            ASSERT_LE(rows_in, h) << "never got all rows out, h " << h;
                        }
                        ASSERT_EQ(dst, want) << "h " << h << " rows " << rows << " mode " << mode << " cw " << cw
                                             << " room " << with_room << " " << simd_name(level);
                    }
                }
}

}  // namespace
