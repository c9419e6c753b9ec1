// SPDX-License-Identifier: BSD-2-Clause
#include "simd.h"

#include <atomic>

namespace chromdn {

namespace {

bool available(simd s) {
    switch (s) {
    case simd::scalar: return true;
#if defined(CHROMDN_SIMD_X86)
    case simd::sse2: return true;  // part of every x86-64 CPU
    case simd::avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#endif
#if defined(CHROMDN_SIMD_NEON)
    case simd::neon: return true;
#endif
    default: return false;
    }
}

simd highest_up_to(simd max) {
    for (int s = static_cast<int>(max); s > 0; s--)
        if (available(static_cast<simd>(s))) return static_cast<simd>(s);
    return simd::scalar;
}

// -1 until first asked. Two threads that race to fill one in compute the
// same value, so plain atomics suffice (no lock, no guard variable).
std::atomic<int> best_level{-1}, active_level{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

simd simd_best() {
    int best = best_level.load(std::memory_order_relaxed);
    if (best < 0) {
        best = static_cast<int>(highest_up_to(simd::neon));
        best_level.store(best, std::memory_order_relaxed);
    }
    return static_cast<simd>(best);
}

simd simd_active() {
    const int level = active_level.load(std::memory_order_relaxed);
    return level < 0 ? simd_best() : static_cast<simd>(level);
}

simd simd_cap(simd max) {
    const simd level = highest_up_to(max);
    active_level.store(static_cast<int>(level), std::memory_order_relaxed);
    return level;
}

const char* simd_name(simd s) {
    switch (s) {
    case simd::scalar: return "scalar";
    case simd::sse2: return "sse2";
    case simd::avx2: return "avx2";
    case simd::neon: return "neon";
    }
    return "?";
}

}  // namespace chromdn
