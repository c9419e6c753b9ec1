// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>

// x86 kernels are built unless the build asks for the portable path only.
#if !defined(CHROMDN_NO_SIMD) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define CHROMDN_SIMD_X86 1
#endif
// NEON is part of every 64-bit ARM CPU.
#if !defined(CHROMDN_NO_SIMD) && defined(__aarch64__)
#define CHROMDN_SIMD_NEON 1
#endif

namespace chromdn {

// The instruction set whose kernel table (kernels.h) the library uses.
// Every level computes exactly the same bytes; only the speed differs.
// Levels of one architecture rise in this order; a CPU has scalar and
// either some of the x86 levels or neon. The x86 levels above neon: AVX2
// with AVX-VNNI (256-bit dot products, for CPUs that have them without
// AVX-512), AVX-512BW, and AVX-512BW with AVX-512 VNNI.
enum class simd { scalar = 0, sse2 = 1, avx2 = 2, neon = 3, avxvnni = 4, avx512 = 5, avx512vnni = 6 };
constexpr simd simd_highest = simd::avx512vnni;

// The best level this build and this CPU offer.
simd simd_best();

// The level in use: until capped, simd_best(), or the highest level up to
// the one the environment's CHROMDN_KERNELS names (scalar, sse2, ...).
simd simd_active();

// Puts in use the highest level this build and CPU offer that is not above
// `max`, and returns it. Tests and benchmarks use it to run every kernel.
simd simd_cap(simd max);

const char* simd_name(simd s);

// The data caches one core of this machine sees, in bytes, read once (the
// first call): its L2, and the L3 it shares. From Linux's sysfs (cpu0's
// cache entries), else from sysconf, else 256 KiB and 8 MiB.
struct cache_sizes {
    size_t l2, last;
};
cache_sizes cache_sizes_of_cpu();

}  // namespace chromdn
