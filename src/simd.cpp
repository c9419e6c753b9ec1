/*
 * Picks the highest instruction set level that both build and CPU offer, then keeps it in one
 * shared variable that simd_active reads and simd_cap replaces.
 */
#include "simd.h"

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
    // Relies on the enum values rising with preference; scalar is the floor.
    for (int s = static_cast<int>(max); s > 0; s--)
        if (available(static_cast<simd>(s))) return static_cast<simd>(s);
    return simd::scalar;
}

simd& active() {
    static simd level = simd_best();
    return level;
}

}  // namespace

simd simd_best() {
    static const simd best = highest_up_to(simd::neon);
    return best;
}

simd simd_active() { return active(); }

// Searches down from max, not from the current level, so a later call can raise the level again.
simd simd_cap(simd max) { return active() = highest_up_to(max); }

const char* simd_name(simd s) {
    switch (s) {
    case simd::scalar: return "scalar";
    case simd::sse2: return "sse2";
    case simd::avx2: return "avx2";
    case simd::neon: return "neon";
    }
    return "?";
}
