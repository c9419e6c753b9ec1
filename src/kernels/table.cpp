// SPDX-License-Identifier: BSD-2-Clause
// The dispatcher: the table of a level.
#include "avx512vnni.h"
#include "avxvnni.h"
#include "kernels.h"
#include "neon.h"
#include "scalar.h"

namespace chromdn {

// Every table is whole before the program runs a line of its own.
static_assert(complete(scalar_kernels));
#if defined(CHROMDN_SIMD_X86)
static_assert(complete(sse2_kernels) && complete(avx2_kernels) && complete(avxvnni_kernels) &&
              complete(avx512_kernels) && complete(avx512vnni_kernels));
#endif
#if defined(CHROMDN_SIMD_NEON)
static_assert(complete(neon_kernels));
#endif

// A level not compiled in for this platform matches none of the tests and falls through to the
// scalar table, so the returned reference is bound to a table for every level.
const kernel_table& kernels_for(simd level) {
#if defined(CHROMDN_SIMD_X86)
    if (level == simd::avx512vnni) return avx512vnni_kernels;
    if (level == simd::avx512) return avx512_kernels;
    if (level == simd::avxvnni) return avxvnni_kernels;
    if (level == simd::avx2) return avx2_kernels;
    if (level == simd::sse2) return sse2_kernels;
#endif
#if defined(CHROMDN_SIMD_NEON)
    if (level == simd::neon) return neon_kernels;
#endif
    (void)level;
    return scalar_kernels;
}

}  // namespace chromdn
