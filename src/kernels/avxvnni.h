// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The AVX-VNNI level (avxvnni.cpp), for the x86-64 CPUs that have AVX2 and
// AVX-VNNI without AVX-512: its kernels and its table.

#include "avx2.h"

#if defined(CHROMDN_SIMD_X86)

// The target of this level's kernels, on their declarations here as on
// their definitions (only avxvnni.cpp defines them; any file may name them).
#define CHROMDN_AVXVNNI __attribute__((target("avx2,avxvnni")))

namespace chromdn {

namespace avxvnni {
template <filter_kind K>  // words_wide.h
CHROMDN_AVXVNNI void filter16_wide(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n,
                                   unsigned max);
template <filter_kind K>
CHROMDN_AVXVNNI void filter2_16_wide(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n,
                                     unsigned max);
}  // namespace avxvnni

// The filters on words; the rest come from the AVX2 level.
inline constexpr kernel_table avxvnni_kernels = completed(
    {
        .filter16 = {avxvnni::filter16_wide<frame_kind>, avxvnni::filter16_wide<top_kind>,
                     avxvnni::filter16_wide<bottom_kind>},
        .filter2_16 = {avxvnni::filter2_16_wide<frame_kind>, avxvnni::filter2_16_wide<top_kind>,
                       avxvnni::filter2_16_wide<bottom_kind>},
    },
    avx2_kernels);

}  // namespace chromdn

#endif
