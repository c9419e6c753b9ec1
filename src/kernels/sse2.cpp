// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 kernels, part of every x86-64 CPU.
#include "kernels.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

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

// Read as 16-bit words, a packed frame holds chroma in the low byte and
// luma in the high byte of every word; shifts and masks part them and
// saturating packs (exact here, every word is below 256) close them up.

// SSE2: 64 packed bytes a step; reads and writes stay within n.
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    const __m128i low = _mm_set1_epi16(0xff);
    size_t p = 0;
    for (; p + 64 <= n; p += 64) {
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
    }
    unpack_c(src + p, n - p, y + p / 2, cb + p / 4, cr + p / 4);
}

const kernel_table sse2_kernels = {{filter_row_sse2, filter_row_sse2, filter_row_sse2}, unpack_sse2};

}  // namespace chromdn

#endif
