// SPDX-License-Identifier: BSD-2-Clause
// The NEON kernels, part of every 64-bit ARM CPU.
#include "chroma.h"
#include "kernels.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>

namespace chromdn {

namespace {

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

// NEON: 64 packed bytes a step. One de-interleaving load parts the groups
// into Cb, Y, Cr, Y registers; an interleaving store puts the two luma
// registers back in order. Plain byte moves, no arithmetic. A length that
// is a whole number of groups but not of steps ends with a step that
// overlaps the one before. Reads and writes stay within n.
void unpack_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const auto block = [&](size_t p) {
        const uint8x16x4_t g = vld4q_u8(src + p);
        vst1q_u8(cb + p / 4, g.val[0]);
        vst1q_u8(cr + p / 4, g.val[2]);
        vst2q_u8(y + p / 2, uint8x16x2_t{{g.val[1], g.val[3]}});
    };
    // A rest of part of a group goes to the lower level.
    in_steps<64>(n, n % 4 == 0, block,
                  [&](size_t p) { unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4); });
}

}  // namespace

constinit const kernel_table neon_kernels =
    completed({{filter_row_neon<frame_kind>, filter_row_neon<top_kind>, filter_row_neon<bottom_kind>}, unpack_neon});

}  // namespace chromdn

#endif
