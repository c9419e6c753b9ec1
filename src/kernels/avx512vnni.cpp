// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 VNNI kernels, for the x86-64 CPUs that have AVX-512BW and
// AVX-512 VNNI (chosen at run time): the filters on words with vpdpwssd,
// which adds the two products of each 32-bit lane to it in one
// instruction. The rest comes from the AVX-512BW level.
#include "chroma.h"
#include "kernels.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

#define CHROMDN_AVX512VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

namespace chromdn {

namespace {

using wide = __m512i;
#define CHROMDN_WIDE CHROMDN_AVX512VNNI
CHROMDN_WIDE inline wide wide_load(const uint16_t* p) { return _mm512_loadu_si512(p); }
CHROMDN_WIDE inline void wide_store(uint16_t* p, wide v) { _mm512_storeu_si512(p, v); }
CHROMDN_WIDE inline wide wide_xor(wide a, wide b) { return _mm512_xor_si512(a, b); }
CHROMDN_WIDE inline wide wide_set32(int v) { return _mm512_set1_epi32(v); }
CHROMDN_WIDE inline wide wide_unpacklo16(wide a, wide b) { return _mm512_unpacklo_epi16(a, b); }
CHROMDN_WIDE inline wide wide_unpackhi16(wide a, wide b) { return _mm512_unpackhi_epi16(a, b); }
CHROMDN_WIDE inline wide wide_srai32(wide v, int bits) { return _mm512_maskz_srai_epi32(0xffff, v, bits); }  // masked: GCC 12 warns of the unmasked form
CHROMDN_WIDE inline wide wide_packs32(wide a, wide b) { return _mm512_packs_epi32(a, b); }
CHROMDN_WIDE inline wide wide_min16(wide a, wide b) { return _mm512_min_epi16(a, b); }
CHROMDN_WIDE inline wide wide_dot(wide acc, wide a, wide w) { return _mm512_dpwssd_epi32(acc, a, w); }
#include "words_wide.h"
#undef CHROMDN_WIDE

}  // namespace

// Filled in before the library's code runs, from the AVX-512BW level's
// table as avx512_table() makes it (this file cannot read avx512_kernels,
// which is filled in at the same time, in an order not known).
const kernel_table avx512vnni_kernels = completed(wide_words(), avx512_table());

}  // namespace chromdn

#endif
