// SPDX-License-Identifier: BSD-2-Clause
#include "chroma.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>
#endif
#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>
#endif

namespace chromdn {

namespace {

using row_fn = void (*)(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);

// sum[x] += t * (a[x] + b[x]), or t * a[x] without b.
void add_row(int* __restrict sum, const uint8_t* __restrict a, const uint8_t* __restrict b, int t, size_t m) {
    if (b)
        for (size_t x = 0; x < m; x++) sum[x] += t * (a[x] + b[x]);
    else
        for (size_t x = 0; x < m; x++) sum[x] += t * a[x];
}

// Scalar kernel. A symmetric filter adds each pair of equally weighted rows
// first, so six multiplications serve twelve taps. Columns go in blocks,
// one tap row at a time, which lets a compiler vectorise the sums on any CPU.
void filter_row_c(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    bool symmetric = true;
    for (int k = 0; k < 6; k++) symmetric = symmetric && taps[k] == taps[11 - k];
    const uint8_t* const tab = clip_tab;
    constexpr size_t block = 256;
    int sum[block];
    for (size_t x0 = 0; x0 < n; x0 += block) {
        const size_t m = n - x0 < block ? n - x0 : block;
        for (size_t x = 0; x < m; x++) sum[x] = 256;
        for (int k = 0; k < (symmetric ? 6 : 12); k++)
            add_row(sum, rows[k] + x0, symmetric ? rows[11 - k] + x0 : nullptr, taps[k], m);
        for (size_t x = 0; x < m; x++) dst[x0 + x] = tab[sum[x] >> 9];
    }
}

#if defined(CHROMDN_SIMD_X86)

// SSE2: 16 columns a step. Rows are paired, widened to 16 bits and
// multiplied by their two weights at once (pmaddwd) into 32-bit sums. The
// sum lies in -128*255 .. 640*255, so after the shift by 9 it fits 16 bits,
// and the unsigned saturating pack does the clipping. A row that is not a
// whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
void filter_row_sse2(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    __m128i pair[6];
    for (int p = 0; p < 6; p++)
        pair[p] = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(taps[2 * p + 1])) << 16) |
                                                  static_cast<uint16_t>(taps[2 * p])));
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(256);
    const auto block = [&](size_t x) {
        __m128i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
        for (int p = 0; p < 6; p++) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + x));
            __m128i lo = _mm_unpacklo_epi8(a, b);  // a0 b0 a1 b1 ... a7 b7
            __m128i hi = _mm_unpackhi_epi8(a, b);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pair[p]));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pair[p]));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pair[p]));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pair[p]));
        }
        __m128i w0 = _mm_packs_epi32(_mm_srai_epi32(acc0, 9), _mm_srai_epi32(acc1, 9));
        __m128i w1 = _mm_packs_epi32(_mm_srai_epi32(acc2, 9), _mm_srai_epi32(acc3, 9));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(w0, w1));
    };
    if (n < 16) return filter_row_c(rows, taps, dst, n);
    size_t x = 0;
    for (; x + 16 <= n; x += 16) block(x);
    if (x < n) block(n - 16);  // the last 16 columns again, overlapping
}

// AVX2: 32 columns a step, in 16-bit arithmetic with one pmaddubsw per pair
// of rows. Each filter has a plan that pairs its twelve taps so that the
// two weights of a pair, divided by a common power of two c, fit signed
// bytes and cannot saturate the 16-bit pair sum M. With S the weighted sum
// of all twelve taps (up to 18 bits, too wide for 16):
//   S = sum over big pairs of c*M + G,  G = sum of the small pairs' M,
//   E = offset + sum over big pairs of (M >> (9 - log2 c)),
//   D = S - 512*E, which lies well inside 16 bits (checked below), so it
//   comes out exact from S and 512*E both taken modulo 2^16, and then
//   (S + 256) >> 9 == E + ((D + 256) >> 9).
// The unsigned saturating pack does the clipping. Rows narrower than 32
// columns go to the SSE2 kernel; a row that is not a whole number of steps
// ends with a step that overlaps the one before. Reads and writes stay
// within the n columns.
struct pair_plan {
    int row0, row1;  // which of the twelve tap rows
    int u, v;        // their weights divided by 2^shift
    int shift;
    bool big;        // counted in E
};

struct avx2_plan {
    pair_plan pair[6];
    int offset;  // centres D on zero
};

constexpr avx2_plan frame_plan = {{{5, 6, 57, 57, 2, true},
                                   {4, 7, 35, 35, 1, true},
                                   {3, 8, -37, -37, 0, false},
                                   {2, 9, -21, -21, 0, false},
                                   {1, 10, 11, 11, 0, false},
                                   {0, 11, 5, 5, 0, false}},
                                  -20};
constexpr avx2_plan top_plan = {{{5, 11, 121, 1, 1, true},
                                 {6, 0, 24, 1, 3, true},
                                 {4, 10, 113, 11, 0, true},
                                 {7, 2, 35, -30, 0, false},
                                 {8, 3, -38, -18, 0, false},
                                 {1, 9, 5, -10, 0, false}},
                                -12};
// The bottom-field filter is the top-field one mirrored, and so is its plan.
constexpr avx2_plan mirrored(avx2_plan plan) {
    for (pair_plan& p : plan.pair) p.row0 = 11 - p.row0, p.row1 = 11 - p.row1;
    return plan;
}
constexpr avx2_plan bottom_plan = mirrored(top_plan);

constexpr short byte_pair(int lo, int hi) {
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint8_t>(lo) | (static_cast<uint8_t>(hi) << 8)));
}

template <const avx2_plan& P, int p>
__attribute__((target("avx2"))) inline void add_pair(const uint8_t* const rows[12], size_t x, __m256i& e_lo,
                                                     __m256i& e_hi, __m256i& s_lo, __m256i& s_hi) {
    constexpr pair_plan q = P.pair[p];
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[q.row0] + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[q.row1] + x));
    const __m256i w = _mm256_set1_epi16(byte_pair(q.u, q.v));
    const __m256i m_lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w);  // columns 0-7, 16-23
    const __m256i m_hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w);  // columns 8-15, 24-31
    if constexpr (q.big) {
        e_lo = _mm256_add_epi16(e_lo, _mm256_srai_epi16(m_lo, 9 - q.shift));
        e_hi = _mm256_add_epi16(e_hi, _mm256_srai_epi16(m_hi, 9 - q.shift));
    }
    if constexpr (q.shift > 0) {
        s_lo = _mm256_add_epi16(s_lo, _mm256_slli_epi16(m_lo, q.shift));
        s_hi = _mm256_add_epi16(s_hi, _mm256_slli_epi16(m_hi, q.shift));
    } else {
        s_lo = _mm256_add_epi16(s_lo, m_lo);
        s_hi = _mm256_add_epi16(s_hi, m_hi);
    }
}

template <const avx2_plan& P>
__attribute__((target("avx2"))) void filter_row_avx2(const uint8_t* const rows[12], const int16_t taps[12],
                                                     uint8_t* dst, size_t n) {
    if (n < 32) return filter_row_sse2(rows, taps, dst, n);
    const uint8_t* r[12];  // held in registers, not reloaded after each store
    for (int k = 0; k < 12; k++) r[k] = rows[k];
    const __m256i half = _mm256_set1_epi16(256);
    const auto block = [&](size_t x) __attribute__((target("avx2"))) {
        __m256i e_lo = _mm256_set1_epi16(static_cast<short>(P.offset)), e_hi = e_lo;
        __m256i s_lo = _mm256_setzero_si256(), s_hi = s_lo;
        add_pair<P, 0>(r, x, e_lo, e_hi, s_lo, s_hi);
        add_pair<P, 1>(r, x, e_lo, e_hi, s_lo, s_hi);
        add_pair<P, 2>(r, x, e_lo, e_hi, s_lo, s_hi);
        add_pair<P, 3>(r, x, e_lo, e_hi, s_lo, s_hi);
        add_pair<P, 4>(r, x, e_lo, e_hi, s_lo, s_hi);
        add_pair<P, 5>(r, x, e_lo, e_hi, s_lo, s_hi);
        const __m256i d_lo = _mm256_sub_epi16(s_lo, _mm256_slli_epi16(e_lo, 9));
        const __m256i d_hi = _mm256_sub_epi16(s_hi, _mm256_slli_epi16(e_hi, 9));
        const __m256i r_lo = _mm256_add_epi16(e_lo, _mm256_srai_epi16(_mm256_add_epi16(d_lo, half), 9));
        const __m256i r_hi = _mm256_add_epi16(e_hi, _mm256_srai_epi16(_mm256_add_epi16(d_hi, half), 9));
        // The pack works per 128-bit lane, which puts the columns back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(r_lo, r_hi));
    };
    size_t x = 0;
    for (; x + 32 <= n; x += 32) block(x);
    if (x < n) block(n - 32);  // the last 32 columns again, overlapping
}

#endif

#if defined(CHROMDN_SIMD_NEON)

// NEON: 16 columns a step. Samples are widened to 16 bits (a pair of
// equally weighted rows is added first: at most 510) and multiplied by
// their 16-bit weight into four 32-bit sums, which hold any sum of twelve
// taps exactly (|S| <= 640 * 510). The rounding narrowing shift computes
// (S + 256) >> 9 with an arithmetic shift, exactly as the model does, and
// saturates to 16 bits (the result lies in -58..313); the unsigned
// saturating narrow then clips to 0..255, as clip_tab does. A row that is
// not a whole number of steps ends with a step that overlaps the one
// before; rows narrower than a step go to the scalar kernel. Reads and
// writes stay within the n columns.
template <bool symmetric>
void filter_row_neon_t(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    const uint8_t* r[12];
    int16x8_t weight[12];  // held in registers across the row
    for (int k = 0; k < 12; k++) r[k] = rows[k], weight[k] = vdupq_n_s16(taps[k]);
    const auto block = [&](size_t x) {
        int32x4_t acc0 = vdupq_n_s32(0), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (int k = 0; k < (symmetric ? 6 : 12); k++) {
            const uint8x16_t a = vld1q_u8(r[k] + x);
            int16x8_t lo, hi;
            if constexpr (symmetric) {
                const uint8x16_t b = vld1q_u8(r[11 - k] + x);
                lo = vreinterpretq_s16_u16(vaddl_u8(vget_low_u8(a), vget_low_u8(b)));
                hi = vreinterpretq_s16_u16(vaddl_high_u8(a, b));
            } else {
                lo = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(a)));
                hi = vreinterpretq_s16_u16(vmovl_high_u8(a));
            }
            const int16x8_t t = weight[k];
            acc0 = vmlal_s16(acc0, vget_low_s16(lo), vget_low_s16(t));
            acc1 = vmlal_high_s16(acc1, lo, t);
            acc2 = vmlal_s16(acc2, vget_low_s16(hi), vget_low_s16(t));
            acc3 = vmlal_high_s16(acc3, hi, t);
        }
        const int16x8_t w0 = vcombine_s16(vqrshrn_n_s32(acc0, 9), vqrshrn_n_s32(acc1, 9));
        const int16x8_t w1 = vcombine_s16(vqrshrn_n_s32(acc2, 9), vqrshrn_n_s32(acc3, 9));
        vst1q_u8(dst + x, vcombine_u8(vqmovun_s16(w0), vqmovun_s16(w1)));
    };
    size_t x = 0;
    for (; x + 16 <= n; x += 16) block(x);
    if (x < n) block(n - 16);  // the last 16 columns again, overlapping
}

void filter_row_neon(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    if (n < 16) return filter_row_c(rows, taps, dst, n);
    bool symmetric = true;
    for (int k = 0; k < 6; k++) symmetric = symmetric && taps[k] == taps[11 - k];
    (symmetric ? filter_row_neon_t<true> : filter_row_neon_t<false>)(rows, taps, dst, n);
}

#endif

// A vertical filter: tap k reads row j + first + step*k for the position j;
// a tap above row 0 reads row `top`, one at or below row h reads h - `back`.
struct filter {
    int first;
    int step;
    int top;
    int back;
    int16_t taps[12];
    row_fn avx2;  // this filter's AVX2 kernel
};

#if defined(CHROMDN_SIMD_X86)
#define AVX2_KERNEL(plan) filter_row_avx2<plan>
#else
#define AVX2_KERNEL(plan) nullptr
#endif

// Whole frame: centred between rows j and j+1.
constexpr filter frame_filter = {-5, 1, 0, 1, {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5},
                                 AVX2_KERNEL(frame_plan)};
// Top field (even rows): a quarter of a field line below top-field line j/2.
// Below the frame it repeats row h-2, which for an odd h is a bottom-field row.
constexpr filter top_filter = {-10, 2, 0, 2, {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2},
                               AVX2_KERNEL(top_plan)};
// Bottom field (odd rows): the top-field filter mirrored. Below the frame it
// repeats row h-1, which for an odd h is a top-field row.
constexpr filter bottom_filter = {-9, 2, 1, 1, {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8},
                                  AVX2_KERNEL(bottom_plan)};

#if defined(CHROMDN_SIMD_X86)
// A plan is exact when its pairs give back the filter's taps, each row once,
// no pmaddubsw can saturate, and D + 256 stays within 16 bits.
constexpr bool plan_exact(const avx2_plan& plan, const filter& f) {
    int used[12] = {};
    int g_min = 0, g_max = 0, slack = 0;
    for (const pair_plan& p : plan.pair) {
        const int c = 1 << p.shift;
        if (p.shift > 9 || c * p.u != f.taps[p.row0] || c * p.v != f.taps[p.row1]) return false;
        used[p.row0]++;
        used[p.row1]++;
        const int lo = 255 * ((p.u < 0 ? p.u : 0) + (p.v < 0 ? p.v : 0));
        const int hi = 255 * ((p.u > 0 ? p.u : 0) + (p.v > 0 ? p.v : 0));
        if (lo < -32768 || hi > 32767) return false;
        if (p.big) {
            slack += 512 - c;  // the bits of c*M below 512 that E leaves out
        } else {
            g_min += lo;
            g_max += hi;
        }
    }
    for (int u : used)
        if (u != 1) return false;
    return g_min - 512 * plan.offset >= -32768 && g_max + slack - 512 * plan.offset + 256 <= 32767;
}
static_assert(plan_exact(frame_plan, frame_filter));
static_assert(plan_exact(top_plan, top_filter));
static_assert(plan_exact(bottom_plan, bottom_filter));
#endif

#if defined(CHROMDN_SIMD_NEON)
// The NEON kernel's sums are 32-bit: the largest |S| any samples can give
// must fit, with the rounding term.
constexpr bool fits_32_bits(const filter& f) {
    long long worst = 256;
    for (int16_t t : f.taps) worst += 255LL * (t < 0 ? -t : t);
    return worst <= 0x7fffffff;
}
static_assert(fits_32_bits(frame_filter) && fits_32_bits(top_filter) && fits_32_bits(bottom_filter));
#endif

// The row kernel of a level for filter f.
row_fn kernel_for(simd level, const filter& f) {
#if defined(CHROMDN_SIMD_X86)
    if (level == simd::avx2) return f.avx2;
    if (level == simd::sse2) return filter_row_sse2;
#endif
#if defined(CHROMDN_SIMD_NEON)
    if (level == simd::neon) return filter_row_neon;
#endif
    (void)level, (void)f;
    return filter_row_c;
}

// The filter of output row q, and the source row it is placed at: in field
// mode each group of four rows gives a top-field row, then a bottom-field row.
const filter& filter_of(int mode, int q) { return mode == 0 ? frame_filter : q % 2 == 0 ? top_filter : bottom_filter; }
int position_of(int mode, int q) { return mode == 0 ? 2 * q : q / 2 * 4; }

// Source row of tap k at position j, clamped to an h-row plane.
int tap_row(const filter& f, int h, int j, int k) {
    int r = j + f.first + f.step * k;
    if (r >= h) r = h - f.back;
    if (r < 0) r = f.top;  // also a one-row plane's top field, which has no row h-2
    return r;
}

// A ring must hold the rows from a row's lowest tap to its highest.
static_assert(11 * frame_filter.step + 1 <= chroma_ring_rows(0));
static_assert(11 * top_filter.step + 1 <= chroma_ring_rows(1) && 11 * bottom_filter.step + 1 <= chroma_ring_rows(1));
static_assert((chroma_ring_rows(0) & (chroma_ring_rows(0) - 1)) == 0 &&
              (chroma_ring_rows(1) & (chroma_ring_rows(1) - 1)) == 0 &&
              chroma_ring_rows(0) <= chroma_ring_rows_max && chroma_ring_rows(1) <= chroma_ring_rows_max);

// Output row q of `f` at position j: clamps the twelve tap rows to the plane
// once, then filters all columns.
void filter_one_row(simd level, const filter& f, const uint8_t* src, ptrdiff_t stride, uint8_t* dst, size_t cw,
                    int h, int ring, int j) {
    const uint8_t* rows[12];
    for (int k = 0; k < 12; k++) {
        const int r = tap_row(f, h, j, k);
        rows[k] = src + static_cast<ptrdiff_t>(ring > 0 ? r & (ring - 1) : r) * stride;
    }
    kernel_for(level, f)(rows, f.taps, dst, cw);
}

}  // namespace

void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int mode) {
    const size_t cw = static_cast<unsigned>(w) >> 1;
    const auto stride = static_cast<ptrdiff_t>(cw);
    chroma_decimate_rows(src, stride, dst, stride, cw, h, mode, 0, h / 2);
}

void chroma_decimate_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, int ring) {
    if (to > chroma_rows(h)) to = chroma_rows(h);
    if (cw == 0 || from >= to) return;
    const simd level = simd_active();
    for (int q = from; q < to; q++)
        filter_one_row(level, filter_of(mode, q), src, src_stride, dst + static_cast<ptrdiff_t>(q) * dst_stride, cw,
                       h, ring, position_of(mode, q));
}

void chroma_source_rows(int h, int mode, int q, int* lo, int* hi) {
    const filter& f = filter_of(mode, q);
    const int j = position_of(mode, q);
    *lo = h, *hi = -1;
    for (int k = 0; k < 12; k++) {
        const int r = tap_row(f, h, j, k);
        *lo = r < *lo ? r : *lo;
        *hi = r > *hi ? r : *hi;
    }
}

int chroma_rows_ready(int h, int mode, int rows_in, int out_rows) {
    if (rows_in >= h) return out_rows;
    // Below the clamps, output row q reads up to source row 2q+6 (frame),
    // 2q+12 (top field, even q) or 2q+11 (bottom field, odd q).
    int ready;
    if (mode == 0) {
        ready = rows_in >= 7 ? (rows_in - 7) / 2 + 1 : 0;
    } else {
        const int even = rows_in >= 13 ? (rows_in - 13) / 4 + 1 : 0;
        const int odd = rows_in >= 14 ? (rows_in - 14) / 4 + 1 : 0;
        ready = even + odd;
    }
    return ready < out_rows ? ready : out_rows;
}

}  // namespace chromdn
