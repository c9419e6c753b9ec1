// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 kernels, part of every x86-64 CPU.
#include "plans.h"
#include "sse2.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

// The row filter and its helpers (sse2.h).
namespace sse2 {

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
template kernel_of<filter_fn> filter_row_sse2<frame_kind>;
template kernel_of<filter_fn> filter_row_sse2<top_kind>;
template kernel_of<filter_fn> filter_row_sse2<bottom_kind>;

}  // namespace sse2

namespace {

using namespace plans;

// The word filter: 8 columns a step, in 32-bit lanes (plans.h, "Words"
// and biased_words_exact). Each sample is biased by a xor of 0x8000 to a
// signed word y = s - 32768 (-32768..32767); the two rows of each pair of
// taps (rows 2p and 2p+1, word_pair_of) are interleaved and one pmaddwd
// per four columns adds w0*y0 + w1*y1 to the column's 32-bit sum. With the
// 256 of the rounding the sum lies within -24,379,020..24,379,020 (frame
// filter; field filters -23,068,320..23,068,320), every partial sum
// inside those, and no pmaddwd meets its overflow (two products of
// -32768 * -32768): plans.h checks each of these ranges. q = sum >> 9
// (arithmetic, a floor) lies within -47,616..47,615; the signed
// saturating pack to words, a signed minimum with max - 32768 and the xor
// of 0x8000 give q + 32768 clipped to 0..max (biased_clip_exact).
template <const filter& F, int p>
[[gnu::always_inline]] inline void add_word_pairs(const uint16_t* const r[12], size_t x, __m128i flip, __m128i& lo,
                                                  __m128i& hi) {
    if constexpr (p < 6) {
        constexpr word_pair q = word_pair_of(F, p);
        constexpr uint32_t w0 = static_cast<uint16_t>(q.w0), w1 = static_cast<uint16_t>(q.w1);
        const __m128i w = _mm_set1_epi32(static_cast<int>(w0 | w1 << 16));
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[q.row0] + x)), flip);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[q.row1] + x)), flip);
        const __m128i l = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), h = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w);
        if constexpr (p == 0) lo = l, hi = h;
        else lo = _mm_add_epi32(lo, l), hi = _mm_add_epi32(hi, h);
        add_word_pairs<F, p + 1>(r, x, flip, lo, hi);
    }
}

}  // namespace

// Rows narrower than 8 columns go to the scalar kernel; a row that is not
// a whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <filter_kind K>
void filter16_row_sse2(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n, unsigned max) {
    if (n < 8) return filter16_row_c(rows, taps, dst, n, max);
    constexpr const filter& F = filter_of(K);
    const tap_rows t(rows);
    const uint16_t* const* r = t.r;
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000)), round = _mm_set1_epi32(256);
    const __m128i top = _mm_set1_epi16(static_cast<short>(static_cast<int>(max) - 32768));
    const auto block = [&](size_t x) __attribute__((always_inline)) {
        __m128i lo, hi;
        add_word_pairs<F, 0>(r, x, flip, lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 9);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 9);
        const __m128i q = _mm_xor_si128(_mm_min_epi16(_mm_packs_epi32(lo, hi), top), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), q);
    };
    in_steps<8>(n, true, block, [](size_t) {});
}
template kernel_of<filter16_fn> filter16_row_sse2<frame_kind>;
template kernel_of<filter16_fn> filter16_row_sse2<top_kind>;
template kernel_of<filter16_fn> filter16_row_sse2<bottom_kind>;

namespace {

// Read as 16-bit words, a packed frame holds chroma in one byte and luma in
// the other of every word (Cb Y Cr Y: chroma low; Y Cb Y Cr: luma low);
// shifts and masks part them and saturating packs (exact here, every word
// is below 256) close them up.

// 64 packed bytes a step. A length that is a whole number of groups but not
// of steps ends with a step that overlaps the one before; reads and writes
// stay within n, a rest of part of a group goes to the scalar kernel.
template <bool luma_first>
inline void unpack_bytes_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xff);
    const auto luma = [&](__m128i v) { return luma_first ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8); };
    const auto chroma = [&](__m128i v) { return luma_first ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low); };
    const auto block = [&](size_t p) __attribute__((always_inline)) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + p);
        __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        __m128i y0 = _mm_packus_epi16(luma(a), luma(b));
        __m128i y1 = _mm_packus_epi16(luma(c), luma(d));
        __m128i c0 = _mm_packus_epi16(chroma(a), chroma(b));  // Cb Cr Cb Cr ...
        __m128i c1 = _mm_packus_epi16(chroma(c), chroma(d));
        __m128i u = _mm_packus_epi16(_mm_and_si128(c0, low), _mm_and_si128(c1, low));
        __m128i v = _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p / 2 + 16), y1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + p / 4), u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + p / 4), v);
    };
    in_steps<64>(n, n % 4 == 0, block, [&](size_t p) {
        (luma_first ? unpack_yuy2_c : unpack_c)(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
    });
}

// A shift count for the shifts by a register.
[[gnu::always_inline]] inline __m128i count(int bits) { return _mm_cvtsi32_si128(bits); }

// The low word of every 32-bit lane, sign-extended, and the high word: a
// signed saturating pack of either gives back the words as they were.
[[gnu::always_inline]] inline __m128i low_words(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
[[gnu::always_inline]] inline __m128i high_words(__m128i v) { return _mm_srai_epi32(v, 16); }

}  // namespace

// Cb Y Cr Y: see unpack_bytes_sse2.
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    unpack_bytes_sse2<false>(src, n, y, cb, cr);
}

// Y Cb Y Cr: see unpack_bytes_sse2 (n is a multiple of 4).
void unpack_yuy2_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    unpack_bytes_sse2<true>(src, n, y, cb, cr);
}

// Interleaved byte pairs apart: 16 pairs a step, the even bytes masked and
// the odd ones shifted down in 16-bit lanes, each packed (every word below
// 256: exact). Reads 2n bytes, writes n of each; a rest ends with a step
// that overlaps the one before, or goes to the scalar kernel below 16.
void split_sse2(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b) {
    const __m128i low = _mm_set1_epi16(0xff);
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i),
                         _mm_packus_epi16(_mm_and_si128(s0, low), _mm_and_si128(s1, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i),
                         _mm_packus_epi16(_mm_srli_epi16(s0, 8), _mm_srli_epi16(s1, 8)));
    };
    in_steps<16>(n, true, block, [&](size_t i) { split_c(src + 2 * i, n - i, a + i, b + i); });
}

// And together: 16 pairs a step by byte unpacks. Reads n bytes of each,
// writes 2n; tails as split_sse2.
void merge_sse2(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst) {
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi8(x, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), _mm_unpackhi_epi8(x, y));
    };
    in_steps<16>(n, true, block, [&](size_t i) { merge_c(a + i, b + i, n - i, dst + 2 * i); });
}

// Interleaved word pairs apart, moved down by `shift`: 8 pairs a step, all
// words shifted, then the low and the high word of each 32-bit lane
// (low_words, high_words) packed. Reads 2n words, writes n of each; tails
// as split_sse2, the scalar kernel below 8.
void split16_sse2(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift) {
    const __m128i bits = count(shift);
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const __m128i s0 = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)), bits);
        const __m128i s1 = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 8)), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_packs_epi32(low_words(s0), low_words(s1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_packs_epi32(high_words(s0), high_words(s1)));
    };
    in_steps<8>(n, true, block, [&](size_t i) { split16_c(src + 2 * i, n - i, a + i, b + i, shift); });
}

// And together, moved up by `shift` (the high bits lost): 8 pairs a step by
// word unpacks. Reads n words of each, writes 2n; tails as split16_sse2.
void merge16_sse2(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift) {
    const __m128i bits = count(shift);
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const __m128i x = _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), bits);
        const __m128i y = _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi16(x, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 8), _mm_unpackhi_epi16(x, y));
    };
    in_steps<8>(n, true, block, [&](size_t i) { merge16_c(a + i, b + i, n - i, dst + 2 * i, shift); });
}

// Words moved down by `right`, clipped to top = 0xFFFF >> left and moved
// up by `left`, as shift16_c: 16 a step. SSE2 has no unsigned 16-bit
// minimum; v - subs_epu16(v, top) is one: the saturating difference is
// v - top where v > top (leaving top) and 0 elsewhere (leaving v), never
// more than v, so the subtraction does not wrap. Reads and writes n words
// (src and dst apart: the last step may read again what it overlaps); a
// rest ends with a step that overlaps the one before, or goes to the
// scalar kernel below 16.
void shift16_sse2(const uint16_t* src, size_t n, uint16_t* dst, int right, int left) {
    const __m128i down = count(right), up = count(left);
    const __m128i top = _mm_set1_epi16(static_cast<short>(0xFFFFu >> left));
    const auto move = [&](__m128i v) __attribute__((always_inline)) {
        v = _mm_srl_epi16(v, down);
        return _mm_sll_epi16(_mm_sub_epi16(v, _mm_subs_epu16(v, top)), up);
    };
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + i);
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(out, move(_mm_loadu_si128(in)));
        _mm_storeu_si128(out + 1, move(_mm_loadu_si128(in + 1)));
    };
    in_steps<16>(n, true, block, [&](size_t i) { shift16_c(src + i, n - i, dst + i, right, left); });
}

// Y210 (words Y Cb Y Cr), each moved down by `shift`: 8 groups a step. The
// even words of four registers are the luma, the odd ones Cb Cr Cb Cr, whose
// even and odd words are then Cb and Cr (low_words, high_words: exact).
// Reads 4 * groups words, writes 2 * groups luma and groups of each
// chroma; tails as split16_sse2.
void unpack_y210_sse2(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr, int shift) {
    const __m128i bits = count(shift);
    const auto block = [&](size_t g) __attribute__((always_inline)) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + 4 * g);
        const __m128i v0 = _mm_srl_epi16(_mm_loadu_si128(in), bits);
        const __m128i v1 = _mm_srl_epi16(_mm_loadu_si128(in + 1), bits);
        const __m128i v2 = _mm_srl_epi16(_mm_loadu_si128(in + 2), bits);
        const __m128i v3 = _mm_srl_epi16(_mm_loadu_si128(in + 3), bits);
        const __m128i c0 = _mm_packs_epi32(high_words(v0), high_words(v1));
        const __m128i c1 = _mm_packs_epi32(high_words(v2), high_words(v3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * g), _mm_packs_epi32(low_words(v0), low_words(v1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * g + 8), _mm_packs_epi32(low_words(v2), low_words(v3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + g), _mm_packs_epi32(low_words(c0), low_words(c1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + g), _mm_packs_epi32(high_words(c0), high_words(c1)));
    };
    in_steps<8>(groups, true, block,
                [&](size_t g) { unpack_y210_c(src + 4 * g, groups - g, y + 2 * g, cb + g, cr + g, shift); });
}

namespace {

// Three registers of four 32-bit lanes a, b, c interleaved lane by lane:
// a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3, by 32-bit shuffles.
struct three {
    __m128i v[3];
};
inline __m128 f(__m128i v) { return _mm_castsi128_ps(v); }

// The 10-bit field at bit `bits` of every 32-bit lane.
template <int bits>
[[gnu::always_inline]] inline __m128i field(__m128i w) {
    return _mm_and_si128(_mm_srli_epi32(w, bits), _mm_set1_epi32(0x3ff));
}
[[gnu::always_inline]] inline three interleave3(__m128i a, __m128i b, __m128i c) {
    const __m128 ab_lo = f(_mm_unpacklo_epi32(a, b)), ab_hi = f(_mm_unpackhi_epi32(a, b));  // a0 b0 a1 b1, a2 b2 a3 b3
    const __m128 c0a1 = _mm_shuffle_ps(f(c), f(a), _MM_SHUFFLE(1, 1, 0, 0));                  // c0 c0 a1 a1
    const __m128 b1c1 = _mm_shuffle_ps(f(b), f(c), _MM_SHUFFLE(1, 1, 1, 1));                  // b1 b1 c1 c1
    const __m128 c2a3 = _mm_shuffle_ps(f(c), f(a), _MM_SHUFFLE(3, 3, 2, 2));                  // c2 c2 a3 a3
    const __m128 b3c3 = _mm_shuffle_ps(f(b), f(c), _MM_SHUFFLE(3, 3, 3, 3));                  // b3 b3 c3 c3
    return {{_mm_castps_si128(_mm_shuffle_ps(ab_lo, c0a1, _MM_SHUFFLE(2, 0, 1, 0))),
             _mm_castps_si128(_mm_shuffle_ps(b1c1, ab_hi, _MM_SHUFFLE(1, 0, 2, 0))),
             _mm_castps_si128(_mm_shuffle_ps(c2a3, b3c3, _MM_SHUFFLE(2, 0, 2, 0)))}};
}

}  // namespace

// v210: 4 blocks (24 pixels) a step. The blocks' 32-bit words w0..w3 are
// transposed, so that register Wk holds word k of each block; each 10-bit
// field is then a shift and a mask away, the same one for all four
// blocks. Luma goes as pairs Y0|Y1, Y2|Y3, Y4|Y5 of one 32-bit lane each,
// chroma as one sample a lane; three-way interleaves put the blocks' lanes
// in order, and a signed pack (every sample below 1024: exact) makes
// chroma words. Reads the 16-byte blocks that hold the pixels (a last one
// whole), writes `pixels` luma and pixels / 2 of each chroma: whole blocks
// past the last step end with a step that overlaps the one before (or go
// to the scalar kernel below 4), a last part of a block goes to it too.
void unpack_v210_sse2(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    const __m128i m = _mm_set1_epi32(0x3ff), m_high = _mm_set1_epi32(0x3ff << 16);
    const auto block = [&](size_t k) __attribute__((always_inline)) {  // blocks k .. k+3
        const __m128i* in = reinterpret_cast<const __m128i*>(src + 16 * k);
        const __m128i b0 = _mm_loadu_si128(in), b1 = _mm_loadu_si128(in + 1);
        const __m128i b2 = _mm_loadu_si128(in + 2), b3 = _mm_loadu_si128(in + 3);
        const __m128i t0 = _mm_unpacklo_epi32(b0, b1), t1 = _mm_unpacklo_epi32(b2, b3);
        const __m128i t2 = _mm_unpackhi_epi32(b0, b1), t3 = _mm_unpackhi_epi32(b2, b3);
        // w0: Cb0 Y0 Cr0, w1: Y1 Cb1 Y2, w2: Cr1 Y3 Cb2, w3: Y4 Cr2 Y5 (bits 0, 10, 20).
        const __m128i w0 = _mm_unpacklo_epi64(t0, t1), w1 = _mm_unpackhi_epi64(t0, t1);
        const __m128i w2 = _mm_unpacklo_epi64(t2, t3), w3 = _mm_unpackhi_epi64(t2, t3);
        const __m128i y01 = _mm_or_si128(field<10>(w0), _mm_and_si128(_mm_slli_epi32(w1, 16), m_high));
        const __m128i y23 = _mm_or_si128(field<20>(w1), _mm_and_si128(_mm_slli_epi32(w2, 6), m_high));
        const __m128i y45 = _mm_or_si128(_mm_and_si128(w3, m), _mm_and_si128(_mm_srli_epi32(w3, 4), m_high));
        const three l = interleave3(y01, y23, y45);
        const three u = interleave3(_mm_and_si128(w0, m), field<10>(w1), field<20>(w2));
        const three v = interleave3(field<20>(w0), _mm_and_si128(w2, m), field<10>(w3));
        __m128i* out = reinterpret_cast<__m128i*>(y + 6 * k);
        for (int i = 0; i < 3; i++) _mm_storeu_si128(out + i, l.v[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + 3 * k), _mm_packs_epi32(u.v[0], u.v[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 3 * k + 8), _mm_packs_epi32(u.v[2], u.v[2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + 3 * k), _mm_packs_epi32(v.v[0], v.v[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 3 * k + 8), _mm_packs_epi32(v.v[2], v.v[2]));
    };
    const size_t whole = pixels / 6;
    in_steps<4>(whole, true, block,
                [&](size_t k) { unpack_v210_c(src + 16 * k, 6 * (whole - k), y + 6 * k, cb + 3 * k, cr + 3 * k); });
    if (pixels > 6 * whole)
        unpack_v210_c(src + 16 * whole, pixels - 6 * whole, y + 6 * whole, cb + 3 * whole, cr + 3 * whole);
}

// Four 16-byte streaming stores a line: each line's whole in one go, so
// that the write-combining buffer it fills goes out as one full line.
void stream_copy_sse2(const uint8_t* src, uint8_t* dst, size_t n) {
    in_lines(src, dst, n, [&](size_t x) {
        const auto* in = reinterpret_cast<const __m128i*>(src + x);
        auto* out = reinterpret_cast<__m128i*>(dst + x);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
                      d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    });
}

}  // namespace chromdn

#endif
