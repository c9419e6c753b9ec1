// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 kernels, part of every x86-64 CPU.
#include "kernels.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

namespace {

using namespace plans;

// The filter: 16 columns a step, in 16-bit lanes as the filter's plan
// (plans.h) computes it. SSE2 has no byte multiply-add, so each pair's
// M = u*a + v*b is formed from samples widened to 16 bits: one pmullw on
// a + b (at most 510) when the two weights are equal, else one each; each
// product and the sum lie within the pair's range, which the plan keeps
// inside 16 bits. Then the plan's stages, and the unsigned saturating pack
// does the clipping.
template <bool logical, int bits>
inline __m128i shift_right(__m128i v) {
    if constexpr (bits == 0) return v;
    else if constexpr (logical) return _mm_srli_epi16(v, bits);
    else return _mm_srai_epi16(v, bits);
}

inline __m128i splat(int c) { return _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(c))); }

// A weight for pmullw, made once a row, that the compiler must keep: told
// the constant, it would turn each multiplication into shifts and adds.
inline __m128i weight(int c) {
    __m128i w = splat(c);
    __asm__("" : "+x"(w));
    return w;
}

// h for columns 0-7 (lo) and 8-15 (hi).
struct sums {
    __m128i lo, hi;
};

// The weights of the pairs, made once a row.
struct weights {
    __m128i u[6], v[6];
};

// Adds to h the M of pair p, if it belongs to stage s, and of the pairs
// after it, each formed as it is added (holding all twelve would spill).
template <const filter_plan& P, int s, int p>
inline void add_pairs(const uint8_t* const r[12], size_t x, const weights& w, sums& h) {
    if constexpr (p < 6) {
        constexpr pair_plan q = P.pair[p];
        if constexpr (q.shift == s) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[q.row0] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[q.row1] + x));
            const __m128i a_lo = _mm_unpacklo_epi8(a, zero), a_hi = _mm_unpackhi_epi8(a, zero);
            const __m128i b_lo = _mm_unpacklo_epi8(b, zero), b_hi = _mm_unpackhi_epi8(b, zero);
            if constexpr (q.u == q.v) {
                h.lo = _mm_add_epi16(h.lo, _mm_mullo_epi16(_mm_add_epi16(a_lo, b_lo), w.u[p]));
                h.hi = _mm_add_epi16(h.hi, _mm_mullo_epi16(_mm_add_epi16(a_hi, b_hi), w.u[p]));
            } else {
                h.lo = _mm_add_epi16(h.lo, _mm_add_epi16(_mm_mullo_epi16(a_lo, w.u[p]), _mm_mullo_epi16(b_lo, w.v[p])));
                h.hi = _mm_add_epi16(h.hi, _mm_add_epi16(_mm_mullo_epi16(a_hi, w.u[p]), _mm_mullo_epi16(b_hi, w.v[p])));
            }
        }
        add_pairs<P, s, p + 1>(r, x, w, h);
    }
}

// Stage s and the ones after it, then the final shift and offset.
template <const filter_plan& P, int s>
inline sums stages(const uint8_t* const r[12], size_t x, const weights& w, sums h) {
    if constexpr (s == 4) {
        constexpr int last = last_stage(P);
        constexpr bool logical = logical_after(P, last);
        return {_mm_sub_epi16(shift_right<logical, 9 - last>(h.lo), splat(P.offset)),
                _mm_sub_epi16(shift_right<logical, 9 - last>(h.hi), splat(P.offset))};
    } else if constexpr (!stage_used(P, s)) {
        return stages<P, s + 1>(r, x, w, h);
    } else {
        constexpr int before = stage_before(P, s);
        if constexpr (before < 0) {
            h = {splat(P.c[s]), splat(P.c[s])};
        } else {
            constexpr bool logical = logical_after(P, before);
            h = {shift_right<logical, s - before>(h.lo), shift_right<logical, s - before>(h.hi)};
            if constexpr (P.c[s] != 0) h = {_mm_add_epi16(h.lo, splat(P.c[s])), _mm_add_epi16(h.hi, splat(P.c[s]))};
        }
        add_pairs<P, s, 0>(r, x, w, h);
        return stages<P, s + 1>(r, x, w, h);
    }
}

// Rows narrower than 16 columns go to the scalar kernel; a row that is not
// a whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <filter_kind K>
void filter_row_sse2(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    if (n < 16) return filter_row_c(rows, taps, dst, n);
    constexpr const filter_plan& P = plan_of(K);
    const tap_rows t(rows);
    const uint8_t* const* r = t.r;
    weights w;
    for (int p = 0; p < 6; p++) w.u[p] = weight(P.pair[p].u), w.v[p] = weight(P.pair[p].v);
    const auto block = [&](size_t x) {
        const sums h = stages<P, 0>(r, x, w, {_mm_setzero_si128(), _mm_setzero_si128()});
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(h.lo, h.hi));
    };
    in_steps<16>(n, true, block, [](size_t) {});
}

}  // namespace

// Read as 16-bit words, a packed frame holds chroma in the low byte and
// luma in the high byte of every word; shifts and masks part them and
// saturating packs (exact here, every word is below 256) close them up.

// SSE2: 64 packed bytes a step. A length that is a whole number of groups
// but not of steps ends with a step that overlaps the one before; reads and
// writes stay within n.
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xff);
    const auto block = [&](size_t p) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + p);
        __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        __m128i y0 = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        __m128i y1 = _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8));
        __m128i c0 = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // Cb Cr Cb Cr ...
        __m128i c1 = _mm_packus_epi16(_mm_and_si128(c, low), _mm_and_si128(d, low));
        __m128i u = _mm_packus_epi16(_mm_and_si128(c0, low), _mm_and_si128(c1, low));
        __m128i v = _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2 + 16), y1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + p / 4), u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + p / 4), v);
    };
    // A rest of part of a group goes to the lower level.
    in_steps<64>(n, n % 4 == 0, block,
                  [&](size_t p) { unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4); });
}

constinit const kernel_table sse2_kernels =
    completed({{filter_row_sse2<frame_kind>, filter_row_sse2<top_kind>, filter_row_sse2<bottom_kind>}, unpack_sse2});

}  // namespace chromdn

#endif
