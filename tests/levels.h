// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The kernel levels this build and this CPU offer, for running every one,
// and the seed of the tests' random planes.

#include <cstdlib>
#include <vector>

#include "chroma.h"
#include "simd.h"

// The tests reach the library's internals by their plain names.
using namespace chromdn;

inline std::vector<simd> levels() {
    std::vector<simd> v;
    for (simd s : {simd::scalar, simd::sse2, simd::avx2, simd::neon, simd::avxvnni, simd::avx512, simd::avx512vnni})
        if (simd_cap(s) == s) v.push_back(s);
    simd_cap(simd_best());
    return v;
}

// CHROMDN_SEED replays (or varies) the random planes; printed on failure.
inline unsigned test_seed() {
    const char* s = std::getenv("CHROMDN_SEED");
    return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20261222u;
}

// The program's whole-plane filter: a (w/2)-sample-wide chroma plane of h
// rows, tightly packed, to h/2 rows; `interlace` is the program's switch
// (any non-zero value: field mode).
inline void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int interlace) {
    const size_t cw = static_cast<unsigned>(w) >> 1;
    const auto stride = static_cast<ptrdiff_t>(cw);
    chroma_decimate_rows(src, stride, dst, stride, cw, h, mode_of_switch(interlace), 0, h / 2);
}
