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

#define CHROMDN_WIDE CHROMDN_AVX512VNNI
#include "wide512.h"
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
