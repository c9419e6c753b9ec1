// SPDX-License-Identifier: BSD-2-Clause
// Each level's layout and word kernels against the scalar ones, entry by
// entry: random inputs (and the depth's extremes), every length from 0 up
// past a few vector steps and some long ones, unaligned starts, guard
// bytes after every output, and every input against an inaccessible page
// at its end or its start, so that a read past either faults on every
// level, one no sanitizer watches too (NEON under qemu).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "chroma.h"
#include "guarded.h"
#include "kernels.h"
#include "levels.h"
#include "scalar.h"

namespace {

constexpr uint16_t guard16 = 0xa5a5;
// The taps of a kind, by its index in a table.
const int16_t* taps_of(int kind) { return filter_of(static_cast<filter_kind>(kind)).taps; }
constexpr uint8_t guard8 = 0xa5;

std::vector<size_t> lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 200; n++) v.push_back(n);
    for (size_t n : {255, 256, 257, 479, 480, 481, 1023, 1024, 1025, 1920, 4099}) v.push_back(n);
    return v;
}

template <typename T>
std::vector<T> random_values(std::mt19937& rng, size_t n, unsigned top, bool extremes) {
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(extremes ? (rng() & 1) * top : rng() % (top + 1));
    return v;
}

// An output buffer with `slack` guard samples after n samples, from an
// offset of `skew` samples (so that starts are not all aligned).
template <typename T>
struct out_buf {
    std::vector<T> v;
    size_t skew;
    out_buf(size_t n, size_t skew_by, T guard) : v(n + skew_by + 64, guard), skew(skew_by) {}
    T* data() { return v.data() + skew; }
};

// Inputs copied against inaccessible pages: input i in region i, touching
// the page after its last byte (at_end) or the page before its first.
class fenced {
public:
    fenced(size_t count, size_t capacity) {
        for (size_t i = 0; i < count; i++) regions.push_back(std::make_unique<guarded::region>(capacity));
    }
    template <typename T>
    const T* put(size_t i, const T* from, size_t n, bool at_end) {
        uint8_t* at = regions.at(i)->place(n * sizeof(T), 1, n * sizeof(T), at_end);
        if (!at) throw std::length_error("an input too large for its region");
        if (n > 0) std::memcpy(at, from, n * sizeof(T));
        return reinterpret_cast<const T*>(at);
    }

private:
    std::vector<std::unique_ptr<guarded::region>> regions;
};

class Kernels : public ::testing::Test {
protected:
    void TearDown() override { simd_cap(simd_best()); }
    std::mt19937 rng{test_seed()};
    fenced inputs{14, 40000};
    // The levels above scalar, with their tables.
    std::vector<std::pair<simd, const kernel_table*>> fast() {
        std::vector<std::pair<simd, const kernel_table*>> v;
        for (simd s : levels())
            if (s != simd::scalar) v.push_back({s, &kernels_for(s)});
        return v;
    }
};

// The word filters: every kind, every depth's largest value, any word; the
// two-row kernels against two rows of the scalar filter (tap rows 0..11
// and 2..13 of the same 14).
TEST_F(Kernels, WordFiltersMatchScalar) {
    for (auto [level, k] : fast())
        for (int kind = 0; kind < 3; kind++)
            for (unsigned bits : {9u, 10u, 12u, 16u})
                for (size_t n : lengths()) {
                    const unsigned top = (1u << bits) - 1;
                    const bool extremes = rng() % 2 == 0, any_word = rng() % 4 == 0;
                    const uint16_t* r[12];
                    for (size_t i = 0; i < 12; i++) {
                        const auto row = random_values<uint16_t>(rng, n, any_word ? 65535 : top, extremes);
                        r[i] = inputs.put(i, row.data(), n, (n + i) % 2 == 0);  // odd and even starts
                    }
                    const size_t skew = rng() % 4;
                    const std::string what = std::string(simd_name(level)) + " kind " + std::to_string(kind) +
                                             " bits " + std::to_string(bits) + " n " + std::to_string(n) + " seed " +
                                             std::to_string(test_seed());
                    out_buf<uint16_t> want(n, skew, guard16), got(n, skew, guard16);
                    scalar_kernels.filter16[kind](r, taps_of(kind), want.data(), n, top);
                    k->filter16[kind](r, taps_of(kind), got.data(), n, top);
                    ASSERT_EQ(got.v, want.v) << what;
                }
}

// The ends of each filter's range: column by column, every row at its
// largest value where its tap is positive and at 0 where it is negative
// (the largest sum), or the other way round (the smallest), the largest
// value the depth's or any word's. Every lane's range and both ends of
// the clip are met at their limits.
TEST_F(Kernels, WordFiltersAtTheEndsOfTheirRange) {
    for (auto [level, k] : fast())
        for (int kind = 0; kind < 3; kind++)
            for (unsigned bits : {10u, 16u})
                for (size_t n : {8, 9, 37, 1920}) {
                    const unsigned top = (1u << bits) - 1;
                    std::vector<std::vector<uint16_t>> rows(12, std::vector<uint16_t>(n));
                    std::vector<uint16_t> ends(n);  // the result each column should clip to
                    for (size_t x = 0; x < n; x++) {
                        const bool largest = rng() % 2 == 0;
                        const auto high = static_cast<uint16_t>(rng() % 2 ? 65535 : top);
                        for (size_t i = 0; i < 12; i++) rows[i][x] = (taps_of(kind)[i] > 0) == largest ? high : 0;
                        ends[x] = static_cast<uint16_t>(largest ? top : 0);
                    }
                    const uint16_t* r[12];
                    for (size_t i = 0; i < 12; i++) r[i] = inputs.put(i, rows[i].data(), n, i % 2 == 0);
                    out_buf<uint16_t> want(n, 0, guard16), got(n, 0, guard16);
                    scalar_kernels.filter16[kind](r, taps_of(kind), want.data(), n, top);
                    ASSERT_TRUE(std::equal(ends.begin(), ends.end(), want.data())) << "kind " << kind;
                    k->filter16[kind](r, taps_of(kind), got.data(), n, top);
                    ASSERT_EQ(got.v, want.v) << simd_name(level) << " kind " << kind << " bits " << bits << " n " << n;
                }
}

// The two-row filters, where a level has them, against the scalar row
// filter on the first twelve of fourteen rows and on the last twelve.
TEST_F(Kernels, TwoRowFiltersMatchScalar) {
    for (auto [level, k] : fast())
        for (int kind = 0; kind < 3; kind++)
            for (size_t n : lengths()) {
                const std::string what = std::string(simd_name(level)) + " kind " + std::to_string(kind) + " n " +
                                         std::to_string(n) + " seed " + std::to_string(test_seed());
                const size_t skew = rng() % 4;
                if (k->filter2[kind]) {
                    const uint8_t* r[14];
                    for (size_t i = 0; i < 14; i++) {
                        const auto row = random_values<uint8_t>(rng, n, 255, rng() % 2 == 0);
                        r[i] = inputs.put(i, row.data(), n, (n + i) % 2 == 0);
                    }
                    out_buf<uint8_t> want0(n, skew, guard8), want1(n, skew, guard8), got0(n, skew, guard8),
                        got1(n, skew, guard8);
                    scalar_kernels.filter[kind](r, taps_of(kind), want0.data(), n);
                    scalar_kernels.filter[kind](r + 2, taps_of(kind), want1.data(), n);
                    k->filter2[kind](r, got0.data(), got1.data(), n);
                    ASSERT_TRUE(got0.v == want0.v && got1.v == want1.v) << "filter2 " << what;
                }
                if (k->filter2_16[kind])
                    for (unsigned bits : {10u, 16u}) {
                        const unsigned top = (1u << bits) - 1;
                        const bool extremes = rng() % 2 == 0, any_word = rng() % 4 == 0;
                        const uint16_t* r[14];
                        for (size_t i = 0; i < 14; i++) {
                            const auto row = random_values<uint16_t>(rng, n, any_word ? 65535 : top, extremes);
                            r[i] = inputs.put(i, row.data(), n, (n + i) % 2 == 0);
                        }
                        out_buf<uint16_t> want0(n, skew, guard16), want1(n, skew, guard16), got0(n, skew, guard16),
                            got1(n, skew, guard16);
                        scalar_kernels.filter16[kind](r, taps_of(kind), want0.data(), n, top);
                        scalar_kernels.filter16[kind](r + 2, taps_of(kind), want1.data(), n, top);
                        k->filter2_16[kind](r, got0.data(), got1.data(), n, top);
                        ASSERT_TRUE(got0.v == want0.v && got1.v == want1.v) << "filter2_16 bits " << bits << " " << what;
                    }
            }
#if defined(CHROMDN_SIMD_X86)
    if (simd_best() >= simd::avx2) {
        EXPECT_TRUE(kernels_for(simd::avx2).filter2[top_kind] && kernels_for(simd::avx2).filter2_16[top_kind])
            << "the AVX2 level has no two-row kernels to test";
    }
#endif
}

// The merging two-row filters, at every level that has one (scalar's
// too), against what they stand for: the scalar row filter on rows 0..11
// and 2..13 of each plane, and the scalar merge16 of the two planes' rows,
// for each depth of an interleaved result with its shift, any word in.
TEST_F(Kernels, MergingTwoRowFiltersMatchScalar) {
    fenced cr_inputs{14, 40000};
    struct depth {
        unsigned bits;
        int shift;
    };
    std::vector<std::pair<simd, const kernel_table*>> all = fast();
    all.insert(all.begin(), {simd::scalar, &scalar_kernels});
    int tested = 0;
    for (auto [level, k] : all)
        for (int kind = 0; kind < 3; kind++) {
            if (!k->filter2_16_merge[kind]) continue;
            tested++;
            for (size_t n : lengths())
                for (depth d : {depth{10, 6}, depth{12, 4}, depth{16, 0}}) {
                    const unsigned top = (1u << d.bits) - 1;
                    const bool extremes = rng() % 2 == 0, any_word = rng() % 4 == 0;
                    const uint16_t* a[14];
                    const uint16_t* b[14];
                    for (size_t i = 0; i < 14; i++) {
                        const auto ra = random_values<uint16_t>(rng, n, any_word ? 65535 : top, extremes);
                        const auto rb = random_values<uint16_t>(rng, n, any_word ? 65535 : top, extremes);
                        a[i] = inputs.put(i, ra.data(), n, (n + i) % 2 == 0);
                        b[i] = cr_inputs.put(i, rb.data(), n, (n + i) % 2 != 0);
                    }
                    const size_t skew = rng() % 4;
                    std::vector<uint16_t> fa0(n), fa1(n), fb0(n), fb1(n);
                    scalar_kernels.filter16[kind](a, taps_of(kind), fa0.data(), n, top);
                    scalar_kernels.filter16[kind](a + 2, taps_of(kind), fa1.data(), n, top);
                    scalar_kernels.filter16[kind](b, taps_of(kind), fb0.data(), n, top);
                    scalar_kernels.filter16[kind](b + 2, taps_of(kind), fb1.data(), n, top);
                    out_buf<uint16_t> want0(2 * n, skew, guard16), want1(2 * n, skew, guard16),
                        got0(2 * n, skew, guard16), got1(2 * n, skew, guard16);
                    scalar_kernels.merge16(fa0.data(), fb0.data(), n, want0.data(), d.shift);
                    scalar_kernels.merge16(fa1.data(), fb1.data(), n, want1.data(), d.shift);
                    k->filter2_16_merge[kind](a, b, got0.data(), got1.data(), n, top, d.shift);
                    ASSERT_TRUE(got0.v == want0.v && got1.v == want1.v)
                        << simd_name(level) << " kind " << kind << " bits " << d.bits << " n " << n << " seed "
                        << test_seed();
                }
        }
    EXPECT_GE(tested, 3) << "not even the scalar level has merging two-row filters";
#if defined(CHROMDN_SIMD_X86)
    if (simd_best() >= simd::avx2) {
        EXPECT_TRUE(kernels_for(simd::avx2).filter2_16_merge[top_kind]) << "the AVX2 level has none to test";
    }
#endif
}

TEST_F(Kernels, PackedAndInterleavedBytesMatchScalar) {
    for (auto [level, k] : fast())
        for (size_t n : lengths()) {
            const std::string what = std::string(simd_name(level)) + " n " + std::to_string(n);
            const size_t skew = rng() % 8;
            // UYVY: n bytes, the last group cut short where n is no multiple of four.
            {
                const auto src = random_values<uint8_t>(rng, n + skew, 255, false);
                out_buf<uint8_t> y0(n / 2 + 1, skew, guard8), y1(n / 2 + 1, skew, guard8), b0(n / 4 + 1, skew, guard8),
                    b1(n / 4 + 1, skew, guard8), c0(n / 4 + 1, skew, guard8), c1(n / 4 + 1, skew, guard8);
                scalar_kernels.unpack(src.data() + skew, n, y0.data(), b0.data(), c0.data());
                k->unpack(src.data() + skew, n, y1.data(), b1.data(), c1.data());
                ASSERT_TRUE(y0.v == y1.v && b0.v == b1.v && c0.v == c1.v) << "unpack " << what;
            }
            // YUY2: n groups of four bytes.
            {
                const auto bytes = random_values<uint8_t>(rng, 4 * n, 255, false);
                const uint8_t* src = inputs.put(0, bytes.data(), 4 * n, n % 2 == 0);
                out_buf<uint8_t> y0(2 * n, skew, guard8), y1(2 * n, skew, guard8), b0(n, skew, guard8),
                    b1(n, skew, guard8), c0(n, skew, guard8), c1(n, skew, guard8);
                scalar_kernels.unpack_yuy2(src, 4 * n, y0.data(), b0.data(), c0.data());
                k->unpack_yuy2(src, 4 * n, y1.data(), b1.data(), c1.data());
                ASSERT_TRUE(y0.v == y1.v && b0.v == b1.v && c0.v == c1.v) << "unpack_yuy2 " << what;
            }
            // Interleaved pairs apart and together.
            {
                const auto bytes = random_values<uint8_t>(rng, 2 * n, 255, false);
                const uint8_t* src = inputs.put(0, bytes.data(), 2 * n, n % 2 != 0);
                out_buf<uint8_t> a0(n, skew, guard8), a1(n, skew, guard8), b0(n, skew, guard8), b1(n, skew, guard8);
                scalar_kernels.split(src, n, a0.data(), b0.data());
                k->split(src, n, a1.data(), b1.data());
                ASSERT_TRUE(a0.v == a1.v && b0.v == b1.v) << "split " << what;
                const uint8_t* a = inputs.put(1, a0.data(), n, n % 2 == 0);
                const uint8_t* b = inputs.put(2, b0.data(), n, n % 3 == 0);
                out_buf<uint8_t> m0(2 * n, skew, guard8), m1(2 * n, skew, guard8);
                scalar_kernels.merge(a, b, n, m0.data());
                k->merge(a, b, n, m1.data());
                ASSERT_EQ(m0.v, m1.v) << "merge " << what;
            }
        }
}

TEST_F(Kernels, WordLayoutsMatchScalar) {
    for (auto [level, k] : fast())
        for (size_t n : lengths())
            for (int shift : {0, 6}) {
                const std::string what =
                    std::string(simd_name(level)) + " n " + std::to_string(n) + " shift " + std::to_string(shift);
                const size_t skew = rng() % 4;
                const auto all = random_values<uint16_t>(rng, 4 * n, 65535, false);
                const bool at_end = rng() % 2 == 0;
                const uint16_t* pairs = inputs.put(0, all.data(), 2 * n, at_end);
                out_buf<uint16_t> a0(n, skew, guard16), a1(n, skew, guard16), b0(n, skew, guard16),
                    b1(n, skew, guard16);
                scalar_kernels.split16(pairs, n, a0.data(), b0.data(), shift);
                k->split16(pairs, n, a1.data(), b1.data(), shift);
                ASSERT_TRUE(a0.v == a1.v && b0.v == b1.v) << "split16 " << what;
                const uint16_t* a = inputs.put(1, a0.data(), n, !at_end);
                const uint16_t* b = inputs.put(2, b0.data(), n, at_end);
                out_buf<uint16_t> m0(2 * n, skew, guard16), m1(2 * n, skew, guard16);
                scalar_kernels.merge16(a, b, n, m0.data(), shift);
                k->merge16(a, b, n, m1.data(), shift);
                ASSERT_EQ(m0.v, m1.v) << "merge16 " << what;
                const uint16_t* words = inputs.put(3, all.data(), n, !at_end);
                for (auto [right, left] : {std::pair{shift, 0}, std::pair{0, shift}, std::pair{shift, shift}}) {
                    out_buf<uint16_t> s0(n, skew, guard16), s1(n, skew, guard16);
                    scalar_kernels.shift16(words, n, s0.data(), right, left);
                    k->shift16(words, n, s1.data(), right, left);
                    ASSERT_EQ(s0.v, s1.v) << "shift16 " << right << " " << left << " " << what;
                }
                const uint16_t* groups = inputs.put(4, all.data(), 4 * n, at_end);
                out_buf<uint16_t> y0(2 * n, skew, guard16), y1(2 * n, skew, guard16), c0(n, skew, guard16),
                    c1(n, skew, guard16), d0(n, skew, guard16), d1(n, skew, guard16);
                scalar_kernels.unpack_y210(groups, n, y0.data(), c0.data(), d0.data(), shift);
                k->unpack_y210(groups, n, y1.data(), c1.data(), d1.data(), shift);
                ASSERT_TRUE(y0.v == y1.v && c0.v == c1.v && d0.v == d1.v) << "unpack_y210 " << what;
            }
}

// The 8-bit row filters: a level's two-row kernels against two rows of the
// scalar filter (tap rows 0..11 and 2..13 of the same 14), and its pair
// filter against one, from the pairs its own pair kernel makes; random
// rows (or only 0 and 255, the sums' extremes), rows at odd offsets, both
// outputs guarded.
TEST_F(Kernels, RowFiltersMatchScalar) {
    for (auto [level, k] : fast())
        for (size_t n : lengths()) {
            std::vector<std::vector<uint8_t>> rows;
            const uint8_t* r[14];
            const bool extremes = rng() % 2 == 0;
            for (int i = 0; i < 14; i++) {
                rows.push_back(random_values<uint8_t>(rng, n + 3, 255, extremes));
                r[i] = rows.back().data() + rng() % 4;
            }
            const size_t skew = rng() % 8;
            const std::string what = std::string(simd_name(level)) + " n " + std::to_string(n) + " seed " +
                                     std::to_string(test_seed());
            for (int kind = 0; kind < 3; kind++) {
                out_buf<uint8_t> want0(n, skew, guard8), want1(n, skew, guard8);
                filter_row_c(r, taps_of(kind), want0.data(), n);
                filter_row_c(r + 2, taps_of(kind), want1.data(), n);
                out_buf<uint8_t> got(n, skew, guard8);
                k->filter[kind](r, taps_of(kind), got.data(), n);
                ASSERT_EQ(got.v, want0.v) << "filter kind " << kind << " " << what;
            }
            if (!k->pair || n < 32) continue;
            std::vector<std::vector<uint8_t>> pair_rows(6, std::vector<uint8_t>(pair_row_bytes(n)));
            const uint8_t* pairs[6];
            for (int i = 0; i < 6; i++) {
                k->pair(r[2 * i], r[2 * i + 1], pair_rows[i].data(), n);
                pairs[i] = pair_rows[i].data();
            }
            out_buf<uint8_t> want(n, skew, guard8), got(n, skew, guard8);
            filter_row_c(r, frame_filter.taps, want.data(), n);
            k->pair_frame(pairs, got.data(), n);
            ASSERT_EQ(got.v, want.v) << "pair filter " << what;
        }
}

// v210: every even pixel count, so that the last block is whole or holds
// two or four pixels; the blocks' top bits random.
TEST_F(Kernels, V210MatchesScalar) {
    for (auto [level, k] : fast())
        for (size_t pixels = 0; pixels <= 2 * 4100; pixels += pixels < 400 ? 2 : 198) {
            const size_t blocks = (pixels + 5) / 6, skew = rng() % 16;
            const auto bytes = random_values<uint8_t>(rng, 16 * blocks, 255, false);
            const uint8_t* src = inputs.put(0, bytes.data(), 16 * blocks, skew % 2 == 0);
            out_buf<uint16_t> y0(pixels, skew % 4, guard16), y1(pixels, skew % 4, guard16),
                b0(pixels / 2, skew % 4, guard16), b1(pixels / 2, skew % 4, guard16),
                c0(pixels / 2, skew % 4, guard16), c1(pixels / 2, skew % 4, guard16);
            scalar_kernels.unpack_v210(src, pixels, y0.data(), b0.data(), c0.data());
            k->unpack_v210(src, pixels, y1.data(), b1.data(), c1.data());
            ASSERT_TRUE(y0.v == y1.v && b0.v == b1.v && c0.v == c1.v)
                << "unpack_v210 " << simd_name(level) << " pixels " << pixels << " seed " << test_seed();
        }
}

}  // namespace

// The streaming copy: every x86 level has one (the levels above AVX2
// AVX2's), the others none. Against memcpy, from every offset of a cache
// line at either end, every length around a few lines and some long ones,
// the input against an inaccessible page, guard bytes around the output.
TEST_F(Kernels, StreamingCopyCopiesExactly) {
    for (simd level : levels()) {
        const kernel_table& k = kernels_for(level);
#if defined(CHROMDN_SIMD_X86)
        ASSERT_EQ(k.stream_copy == nullptr, level == simd::scalar) << simd_name(level);
#else
        ASSERT_EQ(k.stream_copy, nullptr) << simd_name(level);
#endif
        if (!k.stream_copy) continue;
        std::vector<size_t> ns = lengths();
        for (size_t n : {320, 4096, 4160, 9000}) ns.push_back(n);
        for (size_t n : ns) {
            const size_t from = rng() % 64, to = rng() % 64;
            const auto bytes = random_values<uint8_t>(rng, n + from, 255, false);
            const uint8_t* src = inputs.put(0, bytes.data(), n + from, n % 2 == 0) + from;
            // dst from a line's start plus `to`, 64 guard bytes on each side.
            std::vector<uint8_t> room(n + 256, guard8), want(room);
            uint8_t* line = room.data() + (-reinterpret_cast<uintptr_t>(room.data()) & 63) + 64;
            std::memcpy(want.data() + (line - room.data()) + to, src, n);
            k.stream_copy(src, line + to, n);
            stream_fence();
            ASSERT_EQ(room, want) << simd_name(level) << " n " << n << " from " << from << " to " << to;
        }
    }
}

#if defined(CHROMDN_SIMD_X86)
// The levels above AVX2 stream with AVX2's kernels, whether or not this
// CPU can run them (their tables are built everywhere).
TEST_F(Kernels, LevelsAboveAvx2TakeItsStreamingKernels) {
    const kernel_table& avx2 = kernels_for(simd::avx2);
    for (simd s : {simd::avxvnni, simd::avx512, simd::avx512vnni}) {
        const kernel_table& k = kernels_for(s);
        EXPECT_EQ(k.stream_copy, avx2.stream_copy) << simd_name(s);
        EXPECT_EQ(k.unpack_stream, avx2.unpack_stream) << simd_name(s);
        EXPECT_EQ(k.unpack_yuy2_stream, avx2.unpack_yuy2_stream) << simd_name(s);
    }
    EXPECT_NE(avx2.unpack_stream, nullptr);
    EXPECT_EQ(kernels_for(simd::sse2).unpack_stream, nullptr);  // its luma goes through the room
}
#endif

// The streaming unpacks against the scalar ones: luma from every offset of
// a cache line (odd ones too, which stream nothing), every length.
TEST_F(Kernels, StreamingUnpacksMatchScalar) {
    for (auto [level, k] : fast()) {
        if (!k->unpack_stream) continue;
        std::vector<size_t> ns = lengths();
        for (size_t n : {640, 4096, 4100, 7680}) ns.push_back(n);
        for (size_t n : ns)
            for (bool yuy2 : {false, true}) {
                const size_t bytes = yuy2 ? n / 4 * 4 : n, at = rng() % 64, skew = rng() % 8;
                const auto in = random_values<uint8_t>(rng, bytes, 255, false);
                const uint8_t* src = inputs.put(0, in.data(), bytes, n % 2 == 0);
                std::vector<uint8_t> y0(bytes / 2 + 192, guard8), y1(y0);
                const size_t line = -reinterpret_cast<uintptr_t>(y1.data()) & 63;
                out_buf<uint8_t> b0(bytes / 4 + 1, skew, guard8), b1(bytes / 4 + 1, skew, guard8),
                    c0(bytes / 4 + 1, skew, guard8), c1(bytes / 4 + 1, skew, guard8);
                (yuy2 ? scalar_kernels.unpack_yuy2 : scalar_kernels.unpack)(src, bytes, y0.data() + line + at, b0.data(),
                                                                         c0.data());
                (yuy2 ? k->unpack_yuy2_stream : k->unpack_stream)(src, bytes, y1.data() + line + at, b1.data(),
                                                                   c1.data());
                stream_fence();
                ASSERT_TRUE(y0 == y1 && b0.v == b1.v && c0.v == c1.v)
                    << simd_name(level) << (yuy2 ? " yuy2" : " uyvy") << " n " << bytes << " at " << at;
            }
    }
}
