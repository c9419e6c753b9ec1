// SPDX-License-Identifier: BSD-2-Clause
// The NEON kernels, part of every 64-bit ARM CPU.
#include "neon.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>

namespace chromdn {

// The kernels of this file, and their helpers (neon.h).
namespace neon {

using namespace plans;

// The filter: 16 columns a step, in 16-bit lanes as the filter's plan
// (plans.h) computes it. NEON multiplies bytes by bytes into 16-bit lanes
// and adds or subtracts the products (umlal, umlsl), so each tap is one
// instruction per eight columns on its weight's magnitude (at most 127);
// the lanes wrap modulo 2^16, which leaves each stage's h exact because the
// plan keeps it inside 16 bits. A shift-and-accumulate (usra, ssra) carries
// h into the next stage. The signed saturating narrow to unsigned bytes
// does the clipping.
template <int w>
inline uint16x8_t add_tap(uint16x8_t acc, uint8x16_t a, bool high) {
    if constexpr (w > 0)
        return high ? vmlal_high_u8(acc, a, vdupq_n_u8(w)) : vmlal_u8(acc, vget_low_u8(a), vdup_n_u8(w));
    else
        return high ? vmlsl_high_u8(acc, a, vdupq_n_u8(-w)) : vmlsl_u8(acc, vget_low_u8(a), vdup_n_u8(-w));
}

// Adds to h the products of the taps of pair p, if it belongs to stage s,
// and of the pairs after it, for columns 0-7 (or 8-15 when high).
template <const filter_plan& P, int s, int p>
inline uint16x8_t add_pairs(const uint8_t* const r[12], size_t x, bool high, uint16x8_t h) {
    if constexpr (p < 6) {
        constexpr pair_plan q = P.pair[p];
        if constexpr (q.shift == s) {
            h = add_tap<q.u>(h, vld1q_u8(r[q.row0] + x), high);
            h = add_tap<q.v>(h, vld1q_u8(r[q.row1] + x), high);
        }
        return add_pairs<P, s, p + 1>(r, x, high, h);
    }
    return h;
}

// Stage s and the ones after it, then the final shift and offset.
template <const filter_plan& P, int s>
inline int16x8_t stages(const uint8_t* const r[12], size_t x, bool high, uint16x8_t h) {
    if constexpr (s == 4) {
        constexpr int last = last_stage(P), bits = 9 - last;
        const int16x8_t hs = vreinterpretq_s16_u16(h);
        const uint16x8_t t = logical_after(P, last) ? vshrq_n_u16(h, bits) : vreinterpretq_u16_s16(vshrq_n_s16(hs, bits));
        return vreinterpretq_s16_u16(vsubq_u16(t, vdupq_n_u16(static_cast<uint16_t>(P.offset))));
    } else if constexpr (!stage_used(P, s)) {
        return stages<P, s + 1>(r, x, high, h);
    } else {
        constexpr int before = stage_before(P, s);
        uint16x8_t acc = vdupq_n_u16(static_cast<uint16_t>(P.c[s]));
        if constexpr (before >= 0) {
            if constexpr (logical_after(P, before)) acc = vsraq_n_u16(acc, h, s - before);
            else
                acc = vreinterpretq_u16_s16(
                    vsraq_n_s16(vreinterpretq_s16_u16(acc), vreinterpretq_s16_u16(h), s - before));
        }
        return stages<P, s + 1>(r, x, high, add_pairs<P, s, 0>(r, x, high, acc));
    }
}

// Rows narrower than 16 columns go to the scalar kernel; a row that is not
// a whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <filter_kind K>
void filter_row_neon(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n) {
    if (n < 16) return filter_row_c(rows, taps, dst, n);
    constexpr const filter_plan& P = plan_of(K);
    const tap_rows t(rows);
    const uint8_t* const* r = t.r;
    const auto block = [&](size_t x) {
        const int16x8_t lo = stages<P, 0>(r, x, false, vdupq_n_u16(0));
        const int16x8_t hi = stages<P, 0>(r, x, true, vdupq_n_u16(0));
        vst1q_u8(dst + x, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
    };
    in_steps<16>(n, true, block, [](size_t) {});
}

// The word filter: 8 columns a step, in 32-bit lanes (plans.h,
// unsigned_words_exact). The samples are taken as they are (0..65535),
// each tap's magnitude (at most 242) multiplied into u32 lanes by a
// widening multiply-accumulate, added for a positive tap (umlal), taken
// away for a negative one (umlsl), modulo 2^32; taps 0-5 and 6-11 go to
// two sums, so that half the multiply-accumulates wait on the other half,
// and those are added. The true sum lies within -7,602,060..41,155,980
// (frame filter; field filters -6,291,360..39,845,280), inside 32 bits
// signed, so the lanes hold it exactly as signed values whatever the
// partial sums wrapped to. The rounding narrow (sqrshrun by 9) adds 256,
// floors, and saturates q (-14,848..80,383) to 0..65535; a minimum with
// max does the rest of the clip.
template <int w>
[[gnu::always_inline]] inline uint32x4_t add_word_tap(uint32x4_t acc, uint16x8_t a, bool high, bool first) {
    constexpr auto m = static_cast<uint16_t>(w > 0 ? w : -w);
    if constexpr (w > 0) {
        if (first) return high ? vmull_high_n_u16(a, m) : vmull_n_u16(vget_low_u16(a), m);
        return high ? vmlal_high_n_u16(acc, a, m) : vmlal_n_u16(acc, vget_low_u16(a), m);
    } else {
        return high ? vmlsl_high_n_u16(acc, a, m) : vmlsl_n_u16(acc, vget_low_u16(a), m);
    }
}

// Taps k .. end-1 added to the sums of columns 0-3 (lo) and 4-7 (hi); tap
// k is the first of its sum when `first` (a sum that starts with a
// negative tap starts from 0).
template <const filter& F, int k, int end>
[[gnu::always_inline]] inline void add_word_taps(const uint16_t* const r[12], size_t x, uint32x4_t& lo, uint32x4_t& hi,
                                                 bool first) {
    if constexpr (k < end) {
        const uint16x8_t a = vld1q_u16(r[k] + x);
        if (first && F.taps[k] < 0) lo = hi = vdupq_n_u32(0);
        lo = add_word_tap<F.taps[k]>(lo, a, false, first);
        hi = add_word_tap<F.taps[k]>(hi, a, true, first);
        add_word_taps<F, k + 1, end>(r, x, lo, hi, false);
    }
}

// Rows narrower than 8 columns go to the scalar kernel; a row that is not
// a whole number of steps ends with a step that overlaps the one before.
// Reads and writes stay within the n columns.
template <filter_kind K>
void filter16_row_neon(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                       unsigned max) {
    if (n < 8) return filter16_row_c(rows, taps, dst, n, max);
    constexpr const filter& F = filter_of(K);
    const tap_rows t(rows);
    const uint16_t* const* r = t.r;
    const uint16x8_t top = vdupq_n_u16(static_cast<uint16_t>(max));
    const auto block = [&](size_t x) __attribute__((always_inline)) {
        uint32x4_t lo0, hi0, lo1, hi1;
        add_word_taps<F, 0, 6>(r, x, lo0, hi0, true);
        add_word_taps<F, 6, 12>(r, x, lo1, hi1, true);
        const int32x4_t lo = vreinterpretq_s32_u32(vaddq_u32(lo0, lo1));
        const int32x4_t hi = vreinterpretq_s32_u32(vaddq_u32(hi0, hi1));
        vst1q_u16(dst + x, vminq_u16(vqrshrun_high_n_s32(vqrshrun_n_s32(lo, 9), hi, 9), top));
    };
    in_steps<8>(n, true, block, [](size_t) {});
}

// Packed bytes, 64 a step. One de-interleaving load parts the groups into
// their four byte positions (Cb Y Cr Y, or Y Cb Y Cr); an interleaving
// store puts the two luma registers back in order. Plain byte moves, no
// arithmetic. A length that is a whole number of groups but not of steps
// ends with a step that overlaps the one before; a rest of part of a group
// goes to the scalar kernel. Reads and writes stay within n.
template <bool luma_first>
void unpack_bytes_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    constexpr int y0 = luma_first ? 0 : 1, u = luma_first ? 1 : 0;
    const auto block = [&](size_t p) __attribute__((always_inline)) {
        const uint8x16x4_t g = vld4q_u8(src + p);
        vst1q_u8(cb + p / 4, g.val[u]);
        vst1q_u8(cr + p / 4, g.val[u + 2]);
        vst2q_u8(y + p / 2, uint8x16x2_t{{g.val[y0], g.val[y0 + 2]}});
    };
    in_steps<64>(n, n % 4 == 0, block, [&](size_t p) {
        (luma_first ? unpack_yuy2_c : unpack_c)(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
    });
}
void unpack_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    unpack_bytes_neon<false>(src, n, y, cb, cr);
}
void unpack_yuy2_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    unpack_bytes_neon<true>(src, n, y, cb, cr);
}

// Interleaved byte pairs apart by a de-interleaving load, and together by
// an interleaving store: 16 pairs a step. Reads 2n bytes and writes n of
// each (split), or the other way round (merge); a rest ends with a step
// that overlaps the one before, or goes to the scalar kernel below 16.
void split_neon(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b) {
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const uint8x16x2_t v = vld2q_u8(src + 2 * i);
        vst1q_u8(a + i, v.val[0]);
        vst1q_u8(b + i, v.val[1]);
    };
    in_steps<16>(n, true, block, [&](size_t i) { split_c(src + 2 * i, n - i, a + i, b + i); });
}
void merge_neon(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst) {
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        vst2q_u8(dst + 2 * i, uint8x16x2_t{{vld1q_u8(a + i), vld1q_u8(b + i)}});
    };
    in_steps<16>(n, true, block, [&](size_t i) { merge_c(a + i, b + i, n - i, dst + 2 * i); });
}

// The same for word pairs, 8 a step, each word moved by `shift` (ushl by a
// register: a negative count shifts right, logically; the high bits of a
// left shift are lost, as in the scalar kernels). Tails as split_neon,
// the scalar kernel below 8.
void split16_neon(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift) {
    const int16x8_t down = vdupq_n_s16(static_cast<int16_t>(-shift));
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const uint16x8x2_t v = vld2q_u16(src + 2 * i);
        vst1q_u16(a + i, vshlq_u16(v.val[0], down));
        vst1q_u16(b + i, vshlq_u16(v.val[1], down));
    };
    in_steps<8>(n, true, block, [&](size_t i) { split16_c(src + 2 * i, n - i, a + i, b + i, shift); });
}
void merge16_neon(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift) {
    const int16x8_t up = vdupq_n_s16(static_cast<int16_t>(shift));
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        vst2q_u16(dst + 2 * i, uint16x8x2_t{{vshlq_u16(vld1q_u16(a + i), up), vshlq_u16(vld1q_u16(b + i), up)}});
    };
    in_steps<8>(n, true, block, [&](size_t i) { merge16_c(a + i, b + i, n - i, dst + 2 * i, shift); });
}

// Words moved down by `right`, clipped to 0xFFFF >> left (an unsigned
// minimum) and moved up by `left`, as shift16_c: 16 a step, two shifts by
// a register each. Reads and writes n words (src and dst apart: the last
// step may read again what it overlaps); a rest ends with a step that
// overlaps the one before, or goes to the scalar kernel below 16.
void shift16_neon(const uint16_t* src, size_t n, uint16_t* dst, int right, int left) {
    const int16x8_t down = vdupq_n_s16(static_cast<int16_t>(-right)), up = vdupq_n_s16(static_cast<int16_t>(left));
    const uint16x8_t top = vdupq_n_u16(static_cast<uint16_t>(0xFFFFu >> left));
    const auto move = [&](uint16x8_t v) __attribute__((always_inline)) {
        return vshlq_u16(vminq_u16(vshlq_u16(v, down), top), up);
    };
    const auto block = [&](size_t i) __attribute__((always_inline)) {
        const uint16x8x2_t v = vld1q_u16_x2(src + i);
        vst1q_u16_x2(dst + i, uint16x8x2_t{{move(v.val[0]), move(v.val[1])}});
    };
    in_steps<16>(n, true, block, [&](size_t i) { shift16_c(src + i, n - i, dst + i, right, left); });
}

// Y210 (words Y Cb Y Cr): a de-interleaving load of 8 groups parts them,
// each register moved down by `shift`, an interleaving store puts the luma
// back in order. Reads 4 * groups words, writes 2 * groups luma and groups
// of each chroma; tails as split16_neon.
void unpack_y210_neon(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr, int shift) {
    const int16x8_t down = vdupq_n_s16(static_cast<int16_t>(-shift));
    const auto block = [&](size_t g) __attribute__((always_inline)) {
        const uint16x8x4_t v = vld4q_u16(src + 4 * g);
        vst2q_u16(y + 2 * g, uint16x8x2_t{{vshlq_u16(v.val[0], down), vshlq_u16(v.val[2], down)}});
        vst1q_u16(cb + g, vshlq_u16(v.val[1], down));
        vst1q_u16(cr + g, vshlq_u16(v.val[3], down));
    };
    in_steps<8>(groups, true, block,
                [&](size_t g) { unpack_y210_c(src + 4 * g, groups - g, y + 2 * g, cb + g, cr + g, shift); });
}

// The 10-bit field at bit `bits` of every 32-bit lane.
template <int bits>
[[gnu::always_inline]] inline uint32x4_t field(uint32x4_t w) {
    return vandq_u32(vshrq_n_u32(w, bits), vdupq_n_u32(0x3ff));
}
template <>
[[gnu::always_inline]] inline uint32x4_t field<0>(uint32x4_t w) {
    return vandq_u32(w, vdupq_n_u32(0x3ff));
}

// v210: 4 blocks (24 pixels) a step. A de-interleaving load of 32-bit
// words gives register k word k of each block (w0: Cb0 Y0 Cr0, w1: Y1 Cb1
// Y2, w2: Cr1 Y3 Cb2, w3: Y4 Cr2 Y5); each 10-bit field is a shift and a
// mask away. Luma goes as 32-bit lanes Y0|Y3, Y1|Y4, Y2|Y5 (shift-left
// and insert), which an interleaving store of words puts in order; each
// chroma is narrowed to words (below 1024: exact) and stored three-way
// interleaved. Reads the 16-byte blocks that hold the pixels (a last one
// whole), writes `pixels` luma and pixels / 2 of each chroma: whole blocks
// past the last step end with a step that overlaps the one before (or go
// to the scalar kernel below 4), a last part of a block goes to it too.
void unpack_v210_neon(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    const auto block = [&](size_t k) __attribute__((always_inline)) {  // blocks k .. k+3
        const uint32x4x4_t w = vld4q_u32(reinterpret_cast<const uint32_t*>(src + 16 * k));
        const uint32x4_t y03 = vsliq_n_u32(field<10>(w.val[0]), field<10>(w.val[2]), 16);
        const uint32x4_t y14 = vsliq_n_u32(field<0>(w.val[1]), field<0>(w.val[3]), 16);
        const uint32x4_t y25 = vsliq_n_u32(field<20>(w.val[1]), field<20>(w.val[3]), 16);
        vst3q_u16(y + 6 * k, uint16x8x3_t{{vreinterpretq_u16_u32(y03), vreinterpretq_u16_u32(y14),
                                             vreinterpretq_u16_u32(y25)}});
        vst3_u16(cb + 3 * k, uint16x4x3_t{{vmovn_u32(field<0>(w.val[0])), vmovn_u32(field<10>(w.val[1])),
                                            vmovn_u32(field<20>(w.val[2]))}});
        vst3_u16(cr + 3 * k, uint16x4x3_t{{vmovn_u32(field<20>(w.val[0])), vmovn_u32(field<0>(w.val[2])),
                                            vmovn_u32(field<10>(w.val[3]))}});
    };
    const size_t whole = pixels / 6;
    in_steps<4>(whole, true, block,
                [&](size_t k) { unpack_v210_c(src + 16 * k, 6 * (whole - k), y + 6 * k, cb + 3 * k, cr + 3 * k); });
    if (pixels > 6 * whole)
        unpack_v210_c(src + 16 * whole, pixels - 6 * whole, y + 6 * whole, cb + 3 * whole, cr + 3 * whole);
}

template kernel_of<filter_fn> filter_row_neon<frame_kind>;
template kernel_of<filter_fn> filter_row_neon<top_kind>;
template kernel_of<filter_fn> filter_row_neon<bottom_kind>;
template kernel_of<filter16_fn> filter16_row_neon<frame_kind>;
template kernel_of<filter16_fn> filter16_row_neon<top_kind>;
template kernel_of<filter16_fn> filter16_row_neon<bottom_kind>;

}  // namespace neon

}  // namespace chromdn

#endif
