// SPDX-License-Identifier: BSD-2-Clause
// The AVX-VNNI kernels, for the x86-64 CPUs that have AVX2 and AVX-VNNI
// without AVX-512 (chosen at run time): the filters on words with the
// 256-bit vpdpwssd, which adds the two products of each 32-bit lane to it
// in one instruction. The rest comes from the AVX2 level.
#include "avxvnni.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

// The kernels of this file, and their helpers (avxvnni.h).
namespace avxvnni {

using wide = __m256i;
#define CHROMDN_WIDE CHROMDN_AVXVNNI
CHROMDN_WIDE inline wide wide_load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
CHROMDN_WIDE inline void wide_store(uint16_t* p, wide v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
CHROMDN_WIDE inline wide wide_xor(wide a, wide b) { return _mm256_xor_si256(a, b); }
CHROMDN_WIDE inline wide wide_set32(int v) { return _mm256_set1_epi32(v); }
CHROMDN_WIDE inline wide wide_unpacklo16(wide a, wide b) { return _mm256_unpacklo_epi16(a, b); }
CHROMDN_WIDE inline wide wide_unpackhi16(wide a, wide b) { return _mm256_unpackhi_epi16(a, b); }
CHROMDN_WIDE inline wide wide_srai32(wide v, int bits) { return _mm256_srai_epi32(v, bits); }
CHROMDN_WIDE inline wide wide_packs32(wide a, wide b) { return _mm256_packs_epi32(a, b); }
CHROMDN_WIDE inline wide wide_min16(wide a, wide b) { return _mm256_min_epi16(a, b); }
CHROMDN_WIDE inline wide wide_dot(wide acc, wide a, wide w) { return _mm256_dpwssd_avx_epi32(acc, a, w); }
#include "words_wide.h"
#undef CHROMDN_WIDE

}  // namespace avxvnni

}  // namespace chromdn

#endif
