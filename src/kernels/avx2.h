// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The AVX2 level (avx2.cpp), for the x86-64 CPUs that have it: its kernels
// and its table, which the levels above complete theirs from.

#include "sse2.h"

#if defined(CHROMDN_SIMD_X86)

// The target of this level's kernels, on their declarations here as on
// their definitions (only avx2.cpp defines them; any file may name them).
#define CHROMDN_AVX2 __attribute__((target("avx2")))

namespace chromdn {

namespace avx2 {
template <filter_kind K>
CHROMDN_AVX2 void filter_row_avx2(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);
template <bool luma_first>
CHROMDN_AVX2 void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
CHROMDN_AVX2 void pair_rows_avx2(const uint8_t* a, const uint8_t* b, uint8_t* pairs, size_t n);
CHROMDN_AVX2 void pair_filter_avx2(const uint8_t* const pairs[6], uint8_t* dst, size_t n);
template <filter_kind K>
CHROMDN_AVX2 void filter16_row_avx2(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                    unsigned max);
CHROMDN_AVX2 void split_avx2(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b);
CHROMDN_AVX2 void merge_avx2(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst);
CHROMDN_AVX2 void split16_avx2(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift);
CHROMDN_AVX2 void merge16_avx2(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift);
CHROMDN_AVX2 void shift16_avx2(const uint16_t* src, size_t n, uint16_t* dst, int right, int left);
CHROMDN_AVX2 void unpack_v210_avx2(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr);
CHROMDN_AVX2 void unpack_y210_avx2(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr,
                                   int shift);
template <filter_kind K>
CHROMDN_AVX2 void filter2_field_avx2(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n);
template <filter_kind K>
CHROMDN_AVX2 void filter2_16_row_avx2(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                      unsigned max);
}  // namespace avx2

// Every entry its own. Frame mode keeps the pair filter and has no two-row
// frame filter: two frame rows a pass (the frame pairs made in registers,
// a half at a time) measured no faster in the packed function, from memory
// or from the cache (doc/performance.md, "Two rows a pass").
inline constexpr kernel_table avx2_kernels = completed(
    {
        .filter = {avx2::filter_row_avx2<frame_kind>, avx2::filter_row_avx2<top_kind>,
                   avx2::filter_row_avx2<bottom_kind>},
        .unpack = avx2::unpack_avx2<false>,
        .pair = avx2::pair_rows_avx2,
        .pair_frame = avx2::pair_filter_avx2,
        .filter16 = {avx2::filter16_row_avx2<frame_kind>, avx2::filter16_row_avx2<top_kind>,
                     avx2::filter16_row_avx2<bottom_kind>},
        .unpack_yuy2 = avx2::unpack_avx2<true>,
        .split = avx2::split_avx2,
        .merge = avx2::merge_avx2,
        .split16 = avx2::split16_avx2,
        .merge16 = avx2::merge16_avx2,
        .shift16 = avx2::shift16_avx2,
        .unpack_v210 = avx2::unpack_v210_avx2,
        .unpack_y210 = avx2::unpack_y210_avx2,
        .filter2 = {nullptr, avx2::filter2_field_avx2<top_kind>, avx2::filter2_field_avx2<bottom_kind>},
        .filter2_16 = {avx2::filter2_16_row_avx2<frame_kind>, avx2::filter2_16_row_avx2<top_kind>,
                       avx2::filter2_16_row_avx2<bottom_kind>},
    },
    sse2_kernels);

}  // namespace chromdn

#endif
