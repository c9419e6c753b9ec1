// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The AVX-512 VNNI level (avx512vnni.cpp), for the x86-64 CPUs that have
// AVX-512BW and AVX-512 VNNI: its kernels and its table.

#include "avx512.h"

#if defined(CHROMDN_SIMD_X86)

// The target of this level's kernels, on their declarations here as on
// their definitions (only avx512vnni.cpp defines them; any file may name
// them).
#define CHROMDN_AVX512VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

namespace chromdn {

namespace avx512vnni {
template <filter_kind K>  // words_wide.h
CHROMDN_AVX512VNNI void filter16_wide(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                      unsigned max);
template <filter_kind K>
CHROMDN_AVX512VNNI void filter2_16_wide(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                        unsigned max);
}  // namespace avx512vnni

// The filters on words; the rest come from the AVX-512BW level.
inline constexpr kernel_table avx512vnni_kernels = completed(
    {
        .filter16 = {avx512vnni::filter16_wide<frame_kind>, avx512vnni::filter16_wide<top_kind>,
                     avx512vnni::filter16_wide<bottom_kind>},
        .filter2_16 = {avx512vnni::filter2_16_wide<frame_kind>, avx512vnni::filter2_16_wide<top_kind>,
                       avx512vnni::filter2_16_wide<bottom_kind>},
    },
    avx512_kernels);

}  // namespace chromdn

#endif
