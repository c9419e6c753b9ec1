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
// With `stream`, the luma goes out with streaming stores (its 64-byte
// lines whole; the bytes around them with ordinary ones).
template <bool luma_first, bool stream = false>
CHROMDN_AVX2 void unpack_avx2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
CHROMDN_AVX2 kernel_of<pair_fn> pair_rows_avx2;
CHROMDN_AVX2 kernel_of<pair_filter_fn> pair_filter_avx2;
template <filter_kind K>
CHROMDN_AVX2 void filter16_row_avx2(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                    unsigned max);
CHROMDN_AVX2 kernel_of<split_fn> split_avx2;
CHROMDN_AVX2 kernel_of<merge_fn> merge_avx2;
CHROMDN_AVX2 kernel_of<split16_fn> split16_avx2;
CHROMDN_AVX2 kernel_of<merge16_fn> merge16_avx2;
CHROMDN_AVX2 kernel_of<shift16_fn> shift16_avx2;
CHROMDN_AVX2 kernel_of<unpack_v210_fn> unpack_v210_avx2;
CHROMDN_AVX2 kernel_of<unpack_y210_fn> unpack_y210_avx2;
CHROMDN_AVX2 kernel_of<stream_copy_fn> stream_copy_avx2;
template <filter_kind K>
CHROMDN_AVX2 void filter2_field_avx2(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n);
template <filter_kind K>
CHROMDN_AVX2 void filter2_16_row_avx2(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                      unsigned max);
template <filter_kind K>
CHROMDN_AVX2 void filter2_16_merge_avx2(const uint16_t* const a[14], const uint16_t* const b[14], uint16_t* dst0,
                                        uint16_t* dst1, size_t n, unsigned max, int shift);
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
        .filter2_16_merge = {avx2::filter2_16_merge_avx2<frame_kind>, avx2::filter2_16_merge_avx2<top_kind>,
                             avx2::filter2_16_merge_avx2<bottom_kind>},
        .stream_copy = avx2::stream_copy_avx2,
        .unpack_stream = avx2::unpack_avx2<false, true>,
        .unpack_yuy2_stream = avx2::unpack_avx2<true, true>,
    },
    sse2_kernels);

}  // namespace chromdn

#endif
