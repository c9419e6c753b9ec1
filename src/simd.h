#pragma once

// x86 kernels are built unless the build asks for the portable path only.
#if !defined(CHROMDN_NO_SIMD) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define CHROMDN_SIMD_X86 1
#endif

// Which instruction set the row kernels of frame.cpp and chroma.cpp use.
// Every level computes exactly the same bytes; only the speed differs.
enum class simd { scalar = 0, sse2 = 1, avx2 = 2 };

// The best level this build and this CPU offer.
simd simd_best();

// The level in use (simd_best() until capped).
simd simd_active();

// Caps the level in use at `max` (never above simd_best()) and returns the
// level now in use. Tests and benchmarks use it to run every kernel.
simd simd_cap(simd max);

const char* simd_name(simd s);
