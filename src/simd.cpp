#include "simd.h"

namespace {

simd detect() {
#if defined(CHROMDN_SIMD_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return simd::avx2;
    return simd::sse2;  // part of every x86-64 CPU
#else
    return simd::scalar;
#endif
}

simd& active() {
    static simd level = detect();
    return level;
}

}  // namespace

simd simd_best() {
    static const simd best = detect();
    return best;
}

simd simd_active() { return active(); }

simd simd_cap(simd max) {
    active() = max < simd_best() ? max : simd_best();
    return active();
}

const char* simd_name(simd s) {
    switch (s) {
    case simd::scalar: return "scalar";
    case simd::sse2: return "sse2";
    case simd::avx2: return "avx2";
    }
    return "?";
}
