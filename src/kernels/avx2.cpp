// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 kernels, for the x86-64 CPUs that have it (chosen at run time).
#include "chroma.h"
#include "kernels.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

namespace {

// The filter: 32 columns a step, in 16-bit arithmetic, one pmaddubsw for
// each pair of tap rows. Each filter has a plan that pairs its twelve taps
// so that the two weights of a pair, divided by 2^shift, fit signed bytes
// and the pair's sum M = u*a + v*b (a, b the two rows' samples) cannot
// saturate 16 bits. With G_s the sum of the M of the pairs of shift s, the
// weighted sum of all twelve taps is S = sum over s of 2^s * G_s, and
//   floor((S + 256) / 512) = floor((... floor((G_0 + c_0) / 2) + G_1 + c_1) / 2 ...) / 2^(9-last)) - offset
// whenever c_0 + 2 c_1 + 4 c_2 + 8 c_3 = 256 + 512 * offset (nested floors
// of integers by powers of two compose). So the kernel keeps one 16-bit
// sum h: at each stage s in use it shifts h right by the step from the
// stage before, adds c_s and the pairs of shift s, and at the end shifts by
// 9 - last and subtracts the offset. Every stage's h must lie within
// 0..65535 (a logical shift follows) or -32768..32767 (an arithmetic one):
// the plans' constants are chosen for that, and plan_exact below checks
// every range at compile time. The result lies in -58..313 and the unsigned
// saturating pack does the clipping.
struct pair_plan {
    int row0, row1;  // which of the twelve tap rows
    int u, v;        // their weights divided by 2^shift
    int shift;       // the stage (0..3) the pair is added at
};

struct avx2_plan {
    pair_plan pair[6];
    int c[4];    // the constant of each stage (0 where unused)
    int offset;  // subtracted at the end
};

// Frame mode: the symmetric pairs, 228 = 4 * 57 and 70 = 2 * 35.
constexpr avx2_plan frame_plan = {{{0, 11, 5, 5, 0},
                                   {1, 10, 11, 11, 0},
                                   {2, 9, -21, -21, 0},
                                   {3, 8, -37, -37, 0},
                                   {4, 7, 35, 35, 1},
                                   {5, 6, 57, 57, 2}},
                                  {256 + 512 * 64, 0, 0, 0},
                                  64};
// Top field: 242 = 2 * 121 and -38 = 2 * -19; 8 = 4 * 2 and 192 = 4 * 48.
constexpr avx2_plan top_plan = {{{0, 6, 2, 48, 2},
                                 {1, 2, 5, -30, 0},
                                 {3, 4, -18, 113, 0},
                                 {5, 8, 121, -19, 1},
                                 {7, 9, 35, -10, 0},
                                 {10, 11, 11, 2, 0}},
                                {256 - 512 * 35, 21248, 0, 0},
                                48};
// The bottom-field filter is the top-field one mirrored, and so is its plan.
constexpr avx2_plan mirrored(avx2_plan plan) {
    for (pair_plan& p : plan.pair) p.row0 = 11 - p.row0, p.row1 = 11 - p.row1;
    return plan;
}
constexpr avx2_plan bottom_plan = mirrored(top_plan);

constexpr bool stage_used(const avx2_plan& plan, int s) {
    for (const pair_plan& p : plan.pair)
        if (p.shift == s) return true;
    return false;
}
constexpr int stage_before(const avx2_plan& plan, int s) {
    for (int t = s - 1; t >= 0; t--)
        if (stage_used(plan, t)) return t;
    return -1;
}
constexpr int last_stage(const avx2_plan& plan) { return stage_before(plan, 4); }

// The range of h after stage s, for any samples.
struct range {
    long lo, hi;
};
constexpr range h_after(const avx2_plan& plan, int s) {
    const int before = stage_before(plan, s);
    range r{plan.c[s], plan.c[s]};
    if (before >= 0) {
        const range b = h_after(plan, before);
        r.lo += b.lo >> (s - before);  // >> of a negative value floors, as both shifts do
        r.hi += b.hi >> (s - before);
    }
    for (const pair_plan& p : plan.pair)
        if (p.shift == s) {
            r.lo += 255 * ((p.u < 0 ? p.u : 0) + (p.v < 0 ? p.v : 0));
            r.hi += 255 * ((p.u > 0 ? p.u : 0) + (p.v > 0 ? p.v : 0));
        }
    return r;
}
constexpr bool unsigned_16(range r) { return r.lo >= 0 && r.hi <= 65535; }
constexpr bool signed_16(range r) { return r.lo >= -32768 && r.hi <= 32767; }
// Whether the shift after stage s is a logical one.
constexpr bool logical_after(const avx2_plan& plan, int s) { return h_after(plan, s).lo >= 0; }

// A plan is exact when its pairs give back the filter's taps, each row once,
// no pmaddubsw can saturate, every stage's h fits 16 bits as its shift reads
// it, the constants add up to the rounding and the offset, and the result
// fits the signed 16 bits the pack reads.
constexpr bool plan_exact(const avx2_plan& plan, const filter& f) {
    int used[12] = {};
    for (const pair_plan& p : plan.pair) {
        if (p.shift < 0 || p.shift > 3) return false;
        const int k = 1 << p.shift;
        if (k * p.u != f.taps[p.row0] || k * p.v != f.taps[p.row1]) return false;
        if (p.u < -128 || p.u > 127 || p.v < -128 || p.v > 127) return false;
        used[p.row0]++;
        used[p.row1]++;
        const int lo = 255 * ((p.u < 0 ? p.u : 0) + (p.v < 0 ? p.v : 0));
        const int hi = 255 * ((p.u > 0 ? p.u : 0) + (p.v > 0 ? p.v : 0));
        if (lo < -32768 || hi > 32767) return false;
    }
    for (int u : used)
        if (u != 1) return false;
    long constants = 0;
    for (int s = 0; s < 4; s++) {
        if (!stage_used(plan, s)) {
            if (plan.c[s] != 0) return false;
            continue;
        }
        const range r = h_after(plan, s);
        if (!(logical_after(plan, s) ? unsigned_16(r) : signed_16(r))) return false;
        constants += static_cast<long>(plan.c[s]) << s;
    }
    if (constants != 256 + 512L * plan.offset) return false;
    const range end = h_after(plan, last_stage(plan));
    const int last = last_stage(plan);
    return signed_16({(end.lo >> (9 - last)) - plan.offset, (end.hi >> (9 - last)) - plan.offset});
}
static_assert(plan_exact(frame_plan, frame_filter));
static_assert(plan_exact(top_plan, top_filter));
static_assert(plan_exact(bottom_plan, bottom_filter));

constexpr short byte_pair(int lo, int hi) {
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint8_t>(lo) | (static_cast<uint8_t>(hi) << 8)));
}

template <bool logical, int bits>
__attribute__((target("avx2"))) inline __m256i shift_right(__m256i v) {
    if constexpr (bits == 0) return v;
    else if constexpr (logical) return _mm256_srli_epi16(v, bits);
    else return _mm256_srai_epi16(v, bits);
}

// Adds to h the M of pair p, if it belongs to stage s, and of the pairs after it.
template <const avx2_plan& P, int s, int p>
__attribute__((target("avx2"))) inline void add_pairs(const __m256i (&m)[6], __m256i& h) {
    if constexpr (p < 6) {
        if constexpr (P.pair[p].shift == s) h = _mm256_add_epi16(h, m[p]);
        add_pairs<P, s, p + 1>(m, h);
    }
}

// Stage s and the ones after it, then the final shift and offset.
template <const avx2_plan& P, int s>
__attribute__((target("avx2"))) inline __m256i stages(const __m256i (&m)[6], __m256i h) {
    if constexpr (s == 4) {
        constexpr int last = last_stage(P);
        h = shift_right<logical_after(P, last), 9 - last>(h);
        return _mm256_sub_epi16(h, _mm256_set1_epi16(static_cast<short>(P.offset)));
    } else if constexpr (!stage_used(P, s)) {
        return stages<P, s + 1>(m, h);
    } else {
        constexpr int before = stage_before(P, s);
        if constexpr (before < 0) {
            h = _mm256_set1_epi16(static_cast<short>(static_cast<uint16_t>(P.c[s])));
        } else {
            h = shift_right<logical_after(P, before), s - before>(h);
            if constexpr (P.c[s] != 0)
                h = _mm256_add_epi16(h, _mm256_set1_epi16(static_cast<short>(static_cast<uint16_t>(P.c[s]))));
        }
        add_pairs<P, s, 0>(m, h);
        return stages<P, s + 1>(m, h);
    }
}

// The M of pair p for columns 0-7 and 16-23 (lo) and 8-15 and 24-31 (hi).
template <const avx2_plan& P, int p>
__attribute__((target("avx2"))) inline void pair_sums(const uint8_t* const r[12], size_t x, __m256i (&lo)[6],
                                                      __m256i (&hi)[6]) {
    if constexpr (p < 6) {
        constexpr pair_plan q = P.pair[p];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[q.row0] + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[q.row1] + x));
        const __m256i w = _mm256_set1_epi16(byte_pair(q.u, q.v));
        lo[p] = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w);
        hi[p] = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w);
        pair_sums<P, p + 1>(r, x, lo, hi);
    }
}

// Rows narrower than 32 columns go to the SSE2 kernel; a row that is not a
// whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <const avx2_plan& P>
__attribute__((target("avx2"))) void filter_row_avx2(const uint8_t* const rows[12], const int16_t taps[12],
                                                     uint8_t* dst, size_t n) {
    if (n < 32) return filter_row_sse2(rows, taps, dst, n);
    const uint8_t* r[12];  // held in registers, not reloaded after each store
    for (int k = 0; k < 12; k++) r[k] = rows[k];
    const auto block = [&](size_t x) __attribute__((target("avx2"))) {
        __m256i m_lo[6], m_hi[6];
        pair_sums<P, 0>(r, x, m_lo, m_hi);
        const __m256i lo = stages<P, 0>(m_lo, _mm256_setzero_si256());
        const __m256i hi = stages<P, 0>(m_hi, _mm256_setzero_si256());
        // The pack works per 128-bit lane, which puts the columns back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(lo, hi));
    };
    size_t x = 0;
    for (; x + 32 <= n; x += 32) block(x);
    if (x < n) block(n - 32);  // the last 32 columns again, overlapping
}

// AVX2: 128 packed bytes a step. The packs work per 128-bit lane, so the
// luma comes out with its middle quarters swapped and the chroma with its
// 4-byte groups in lane order; one permute each puts them back. Reads and
// writes stay within n.
__attribute__((target("avx2"))) void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb,
                                                 uint8_t* cr) {
    const __m256i low = _mm256_set1_epi16(0xff);
    const __m256i groups = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t p = 0;
    for (; p + 128 <= n; p += 128) {
        const __m256i* in = reinterpret_cast<const __m256i*>(src + p);
        __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
        __m256i c = _mm256_loadu_si256(in + 2), d = _mm256_loadu_si256(in + 3);
        __m256i y0 = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
        __m256i y1 = _mm256_packus_epi16(_mm256_srli_epi16(c, 8), _mm256_srli_epi16(d, 8));
        __m256i c0 = _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        __m256i c1 = _mm256_packus_epi16(_mm256_and_si256(c, low), _mm256_and_si256(d, low));
        __m256i u = _mm256_packus_epi16(_mm256_and_si256(c0, low), _mm256_and_si256(c1, low));
        __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(c0, 8), _mm256_srli_epi16(c1, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2), _mm256_permute4x64_epi64(y0, 0xd8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + p / 2 + 32), _mm256_permute4x64_epi64(y1, 0xd8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + p / 4), _mm256_permutevar8x32_epi32(u, groups));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + p / 4), _mm256_permutevar8x32_epi32(v, groups));
    }
    unpack_sse2(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

}  // namespace

const kernel_table avx2_kernels = {{filter_row_avx2<frame_plan>, filter_row_avx2<top_plan>, filter_row_avx2<bottom_plan>},
                                   unpack_avx2};

}  // namespace chromdn

#endif
