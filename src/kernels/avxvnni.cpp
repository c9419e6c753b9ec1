// SPDX-License-Identifier: BSD-2-Clause
// The AVX-VNNI kernels, for the x86-64 CPUs that have AVX2 and AVX-VNNI's
// 256-bit dot products without AVX-512 (chosen at run time). What this
// level does not do better it takes from the AVX2 level.
#include "kernels.h"

#if defined(CHROMDN_SIMD_X86)

namespace chromdn {

const kernel_table avxvnni_kernels = completed({}, avx2_kernels);

}  // namespace chromdn

#endif
