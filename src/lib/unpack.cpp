// SPDX-License-Identifier: BSD-2-Clause
// Unpacking of packed 4:2:2 (bytes Cb Y Cr Y) into planes, per level.
#include "unpack.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>
#endif
#if defined(CHROMDN_SIMD_NEON)
#include <arm_neon.h>
#endif

namespace chromdn {

namespace {

void unpack_c(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    size_t p = 0;
    for (; p + 4 <= n; p += 4) {
        *cb++ = src[p];
        *y++ = src[p + 1];
        *cr++ = src[p + 2];
        *y++ = src[p + 3];
    }
    if (p < n) *cb = src[p];
    if (p + 1 < n) *y = src[p + 1];
    if (p + 2 < n) *cr = src[p + 2];
}

#if defined(CHROMDN_SIMD_X86)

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

#endif

#if defined(CHROMDN_SIMD_NEON)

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

#endif

}  // namespace

unpack_fn unpack_kernel(simd level) {
#if defined(CHROMDN_SIMD_X86)
    if (level == simd::avx2) return unpack_avx2;
    if (level == simd::sse2) return unpack_sse2;
#endif
#if defined(CHROMDN_SIMD_NEON)
    if (level == simd::neon) return unpack_neon;
#endif
    (void)level;
    return unpack_c;
}

void unpack_part(const uint8_t* packed, size_t n, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    unpack_kernel(simd_active())(packed, n, luma, cb, cr);
}

}  // namespace chromdn
