// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: every public library function, on every kernel level,
// with fuzzer-chosen sizes (odd ones too), strides, modes and bottom-up
// sources, against the plain model, each plane against an inaccessible
// page so that a read or write outside it faults.
//   bytes 0-1: width (0..599), byte 2: height (0..150), byte 3: bit 0 mode,
//   bit 1 bottom-up, bit 2 planes against the page after them, bits 3-5
//   source padding, bits 6-7 output padding; the rest fills the planes.
#include <cstdlib>

#include "levels.h"
#include "library_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int w = (data[0] | data[1] << 8) % 600, h = data[2] % 151;
    const libcheck::shape s{w, h, data[3] & 1, static_cast<size_t>((data[3] >> 3) & 7),
                            static_cast<size_t>(data[3] >> 6), (data[3] & 2) != 0, (data[3] & 4) != 0};
    const uint8_t* fill = data + 4;
    const size_t fill_size = size - 4;
    static libcheck::regions g(4 * 300 * 150 + 8 * 150 + 64);
    static const std::vector<simd> all = levels();
    for (simd level : all) {
        simd_cap(level);
        if (!libcheck::check(g, s, [&](size_t i) { return fill[i % fill_size]; }).empty()) std::abort();
    }
    simd_cap(simd_best());
    return 0;
}
