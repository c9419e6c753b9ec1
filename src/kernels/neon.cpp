// SPDX-License-Identifier: BSD-2-Clause
// The NEON kernels, part of every 64-bit ARM CPU.
#include "chroma.h"
#include "kernels.h"

#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>

namespace chromdn {

namespace {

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

// The NEON kernel's sums are 32-bit: the largest |S| any samples can give
// must fit, with the rounding term.
constexpr bool fits_32_bits(const filter& f) {
    long long worst = 256;
    for (int16_t t : f.taps) worst += 255LL * (t < 0 ? -t : t);
    return worst <= 0x7fffffff;
}
static_assert(fits_32_bits(frame_filter) && fits_32_bits(top_filter) && fits_32_bits(bottom_filter));

// NEON: 64 packed bytes a step. One de-interleaving load parts the groups
// into Cb, Y, Cr, Y registers; an interleaving store puts the two luma
// registers back in order. Plain byte moves, no arithmetic. Reads and
// writes stay within n.
void unpack_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    size_t p = 0;
    for (; p + 64 <= n; p += 64) {
        const uint8x16x4_t g = vld4q_u8(src + p);
        vst1q_u8(cb + p / 4, g.val[0]);
        vst1q_u8(cr + p / 4, g.val[2]);
        vst2q_u8(y + p / 2, uint8x16x2_t{{g.val[1], g.val[3]}});
    }
    unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

}  // namespace

const kernel_table neon_kernels = {{filter_row_neon, filter_row_neon, filter_row_neon}, unpack_neon};

}  // namespace chromdn

#endif
