// SPDX-License-Identifier: BSD-2-Clause
// Which kernels each conversion runs, at every level: every pair of formats
// in every mode, through a table whose entries count their calls. Where a
// level filters rows of a mode more than one a pass (two rows of a filter,
// or frame mode's pairs of bytes), every layout of the result gets it: the
// only rows filtered one a call are the ones whose taps are clamped at the
// picture's edges and a last row without a partner, so that their number
// does not grow with the picture's height. Where it also filters two rows
// of two planes of words and puts them together in one pass, interleaved
// words of rows up to 1024 columns get that, and the rows merged apart are
// again the edges' alone.
#include <chromdn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "in_use.h"
#include "levels.h"

namespace {

// Calls of each kind of entry.
struct counts {
    long row = 0;   // one output row: filter, filter16
    long two = 0;   // two output rows: filter2, filter2_16
    long pair = 0;  // one output row from pairs of bytes: pair_frame
    long merge = 0;  // a row of interleaved chroma put together: merge, merge16
    long fused = 0;  // two rows of each of two planes, put together: filter2_16_merge
};
counts tally;
const kernel_table* wrapped = nullptr;  // the level's own table

template <int K>
void row8(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    tally.row++;
    wrapped->filter[K](rows, taps, dst, n);
}
template <int K>
void row16(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n, unsigned max) {
    tally.row++;
    wrapped->filter16[K](rows, taps, dst, n, max);
}
template <int K>
void two8(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n) {
    tally.two++;
    wrapped->filter2[K](rows, dst0, dst1, n);
}
template <int K>
void two16(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n, unsigned max) {
    tally.two++;
    wrapped->filter2_16[K](rows, dst0, dst1, n, max);
}
template <int K>
void fused16(const uint16_t* const a[14], const uint16_t* const b[14], uint16_t* dst0, uint16_t* dst1, size_t n,
             unsigned max, int shift) {
    tally.fused++;
    wrapped->filter2_16_merge[K](a, b, dst0, dst1, n, max, shift);
}
void pairs8(const uint8_t* const pairs[6], uint8_t* dst, size_t n) {
    tally.pair++;
    wrapped->pair_frame(pairs, dst, n);
}
void merge8(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst) {
    tally.merge++;
    wrapped->merge(a, b, n, dst);
}
void merge16(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift) {
    tally.merge++;
    wrapped->merge16(a, b, n, dst, shift);
}

// The level's table with its filters and merges counted; an entry the
// level leaves empty stays empty, so that the passes choose as they would.
template <int... K>
kernel_table counting(const kernel_table& t, std::integer_sequence<int, K...>) {
    kernel_table c = t;
    ((c.filter[K] = row8<K>, c.filter16[K] = row16<K>), ...);
    ((c.filter2[K] = t.filter2[K] ? two8<K> : nullptr), ...);
    ((c.filter2_16[K] = t.filter2_16[K] ? two16<K> : nullptr), ...);
    ((c.filter2_16_merge[K] = t.filter2_16_merge[K] ? fused16<K> : nullptr), ...);
    if (t.pair_frame) c.pair_frame = pairs8;
    c.merge = merge8;
    c.merge16 = merge16;
    return c;
}

// A picture of a format in buffers of its own, its bytes random (or zero
// without a generator).
struct picture {
    chromdn_picture pic{};
    std::vector<std::vector<uint8_t>> planes;
    picture(int format, int w, int h, std::mt19937* rng = nullptr) {
        pic.format = format, pic.width = w, pic.height = h;
        const int count = chromdn_format_describe(format)->planes;
        planes.resize(static_cast<size_t>(count));
        for (int p = 0; p < count; p++) {
            int row_bytes = 0, rows = 0;
            EXPECT_EQ(chromdn_plane_size(format, w, h, p, &row_bytes, &rows), CHROMDN_OK);
            auto& v = planes[static_cast<size_t>(p)];
            v.resize(static_cast<size_t>(row_bytes) * static_cast<size_t>(rows));
            for (size_t i = 0; rng && i < v.size(); i += 4) {
                const uint32_t r = (*rng)();
                std::memcpy(v.data() + i, &r, std::min<size_t>(4, v.size() - i));
            }
            pic.data[p] = v.data();
            pic.stride[p] = row_bytes;
        }
    }
};

// The calls one conversion makes through the counting table; its result
// must be the level's own.
counts conversion(const kernel_table& counted, int from, int to, int w, int h, int mode, std::mt19937& rng) {
    const picture src(from, w, h, &rng);
    picture plain(to, w, h), through(to, w, h);
    EXPECT_EQ(chromdn_convert(&src.pic, &plain.pic, mode), CHROMDN_OK);
    tally = {};
    kernels_stand_in.store(&counted);
    EXPECT_EQ(chromdn_convert(&src.pic, &through.pic, mode), CHROMDN_OK);
    kernels_stand_in.store(nullptr);
    EXPECT_EQ(through.planes, plain.planes) << "the counting table changed the result";
    return tally;
}

// Whether the level has two-row filters for every kind of `mode`: of
// bytes, of words, or of words that merge two planes.
bool two_rows(const kernel_table& t, int mode, bool words, bool merging) {
    auto two = [&](filter_kind k) {
        if (merging) return static_cast<bool>(t.filter2_16_merge[k]);
        return words ? static_cast<bool>(t.filter2_16[k]) : static_cast<bool>(t.filter2[k]);
    };
    switch (mode) {
    case CHROMDN_MODE_FIELDS: return two(top_kind) && two(bottom_kind);
    case CHROMDN_MODE_TOP_FIELD: return two(top_kind);
    case CHROMDN_MODE_BOTTOM_FIELD: return two(bottom_kind);
    default: return two(frame_kind);
    }
}

// Whether the level filters rows of `mode` more than one a pass.
bool several_a_pass(const kernel_table& t, int mode, bool words) {
    const bool bytes_pairs = !words && mode == CHROMDN_MODE_FRAME && t.pair_frame;
    return bytes_pairs || two_rows(t, mode, words, false);
}

const char* mode_name(int mode) {
    static const char* const names[] = {"frame", "fields", "top field", "bottom field"};
    return names[mode];
}

TEST(KernelUse, EveryPairFiltersSeveralRowsAPassWhereTheLevelCan) {
    std::mt19937 rng(test_seed());
    // Two strips of bytes, two or three of words; heights of the same
    // remainder by four, so that the rows at the bottom edge are alike.
    constexpr int w = 2100, low = 40, high = 80;
    for (simd level : levels()) {
        simd_cap(level);
        wrapped = &kernels_for(level);
        const kernel_table counted = counting(*wrapped, std::make_integer_sequence<int, 3>{});
        for (int from = chromdn_format_next(CHROMDN_FORMAT_NONE); from != CHROMDN_FORMAT_NONE;
             from = chromdn_format_next(from)) {
            const chromdn_format_info* in = chromdn_format_describe(from);
            if (in->vertical_subsampling != 1) continue;
            for (int to = chromdn_format_next(CHROMDN_FORMAT_NONE); to != CHROMDN_FORMAT_NONE;
                 to = chromdn_format_next(to)) {
                const chromdn_format_info* out = chromdn_format_describe(to);
                if (out->vertical_subsampling != 2 || out->bits != in->bits) continue;
                for (int mode : {CHROMDN_MODE_FRAME, CHROMDN_MODE_FIELDS, CHROMDN_MODE_TOP_FIELD,
                                 CHROMDN_MODE_BOTTOM_FIELD}) {
                    const counts a = conversion(counted, from, to, w, low, mode, rng);
                    const counts b = conversion(counted, from, to, w, high, mode, rng);
                    const std::string what = std::string(in->name) + " -> " + out->name + ", " + mode_name(mode) +
                                             ", " + simd_name(level);
                    // The calls at the taller height, for the record.
                    std::printf(
                        "%-28s %-12s %-10s  one row %5ld  two rows %5ld  pairs %5ld  merges %5ld  merged pairs %5ld\n",
                        (std::string(in->name) + " -> " + out->name).c_str(), mode_name(mode), simd_name(level), b.row,
                        b.two, b.pair, b.merge, b.fused);
                    if (several_a_pass(*wrapped, mode, in->bits > 8)) {
                        EXPECT_EQ(b.row, a.row) << what << ": rows filtered one a call inside the picture";
                        EXPECT_GT(b.two + b.pair + b.fused, a.two + a.pair + a.fused) << what;
                    } else {
                        EXPECT_EQ(b.two + b.pair + b.fused, 0) << what;
                    }
                    // Interleaved words are filtered and put together in one
                    // pass wherever the level can, in rows of up to 1024
                    // columns: rows merged apart are then only the ones at
                    // the picture's edges.
                    if (in->bits > 8 && out->planes == 2 && two_rows(*wrapped, mode, true, true)) {
                        constexpr int narrow = 1900;
                        const counts c = conversion(counted, from, to, narrow, low, mode, rng);
                        const counts d = conversion(counted, from, to, narrow, high, mode, rng);
                        std::printf("%-28s %-12s %-10s  1900 wide: one row %5ld  two rows %5ld  merges %5ld  merged "
                                    "pairs %5ld\n",
                                    (std::string(in->name) + " -> " + out->name).c_str(), mode_name(mode),
                                    simd_name(level), d.row, d.two, d.merge, d.fused);
                        EXPECT_EQ(d.merge, c.merge) << what << ", 1900 wide: rows merged apart inside the picture";
                        EXPECT_GT(d.fused, c.fused) << what << ", 1900 wide";
                    } else {
                        EXPECT_EQ(b.fused, 0) << what;
                    }
                }
            }
        }
    }
    simd_cap(simd_best());
    wrapped = nullptr;
}

}  // namespace
