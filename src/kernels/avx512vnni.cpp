// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 VNNI kernels, for the x86-64 CPUs that have AVX-512BW and
// AVX-512 VNNI (chosen at run time): the filters on words with vpdpwssd,
// which adds the two products of each 32-bit lane to it in one
// instruction. The rest comes from the AVX-512BW level.
#include "avx512vnni.h"
#include "plans.h"

#if defined(CHROMDN_SIMD_X86)
#include <immintrin.h>

namespace chromdn {

// The kernels of this file, and their helpers (avx512vnni.h).
namespace avx512vnni {

#define CHROMDN_WIDE CHROMDN_AVX512VNNI
#include "wide512.h"
CHROMDN_WIDE inline wide wide_dot(wide acc, wide a, wide w) { return _mm512_dpwssd_epi32(acc, a, w); }
#include "words_wide.h"
#undef CHROMDN_WIDE

}  // namespace avx512vnni

}  // namespace chromdn

#endif
