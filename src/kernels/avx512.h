// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The AVX-512BW level (avx512.cpp), for the x86-64 CPUs that have
// AVX-512F, BW and VL: its kernels and its table, which the AVX-512 VNNI
// level completes its own from.

#include "avx2.h"

#if defined(CHROMDN_SIMD_X86)

// The target of this level's kernels, on their declarations here as on
// their definitions (only avx512.cpp defines them; any file may name them).
#define CHROMDN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace chromdn {

namespace avx512 {
template <filter_kind K>
CHROMDN_AVX512 void filter2_field_avx512(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n);
CHROMDN_AVX512 kernel_of<filter2_fn> filter2_frame_avx512;
CHROMDN_AVX512 kernel_of<pair_filter_fn> pair_filter_avx512;
CHROMDN_AVX512 kernel_of<unpack_fn> unpack_avx512;
template <filter_kind K>  // words_wide.h
CHROMDN_AVX512 void filter16_wide(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                  unsigned max);
template <filter_kind K>
CHROMDN_AVX512 void filter2_16_wide(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                    unsigned max);
}  // namespace avx512

// This level's own kernels; the rest come from the AVX2 level: its 8-bit
// row filters (and so, for a kind without a two-row filter here, none),
// its layout kernels, and the pair layout that the pair filter reads.
inline constexpr kernel_table avx512_kernels = completed(
    {
        .unpack = avx512::unpack_avx512,
        .pair = avx2_kernels.pair,
        .pair_frame = avx512::pair_filter_avx512,
        .filter16 = {avx512::filter16_wide<frame_kind>, avx512::filter16_wide<top_kind>,
                     avx512::filter16_wide<bottom_kind>},
        .filter2 = {avx512::filter2_frame_avx512, avx512::filter2_field_avx512<top_kind>,
                    avx512::filter2_field_avx512<bottom_kind>},
        .filter2_16 = {avx512::filter2_16_wide<frame_kind>, avx512::filter2_16_wide<top_kind>,
                       avx512::filter2_16_wide<bottom_kind>},
    },
    avx2_kernels);

}  // namespace chromdn

#endif
