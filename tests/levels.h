#pragma once
// The kernel levels this build and this CPU offer, for running every one.

#include <vector>

#include "simd.h"

inline std::vector<simd> levels() {
    std::vector<simd> v;
    for (simd s : {simd::scalar, simd::sse2, simd::avx2, simd::neon})
        if (simd_cap(s) == s) v.push_back(s);
    simd_cap(simd_best());
    return v;
}
