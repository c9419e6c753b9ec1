// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 VNNI kernels, for the x86-64 CPUs that have AVX-512BW and
// AVX-512 VNNI (chosen at run time). What this level does not do better
// it takes from the AVX-512BW level.
#include "kernels.h"

#if defined(CHROMDN_SIMD_X86)

namespace chromdn {

const kernel_table avx512vnni_kernels = completed({}, avx512_table());

}  // namespace chromdn

#endif
