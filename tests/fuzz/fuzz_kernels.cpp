// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the program's whole-plane filter and its unpacking, on
// every kernel level, against the plain model on fuzzer-chosen sizes, modes
// and bytes (the library's functions have fuzz_library). Any difference, or
// a byte written past the plane, aborts.
//   byte 0: chroma width (0..70), byte 1: height (1..40), byte 2: bit 0 odd
//   luma width, bit 1 field mode; the rest fills the plane, repeated.
#include <cstdlib>
#include <vector>

#include "chroma.h"
#include "frame.h"
#include "levels.h"
#include "model.h"
#include "simd.h"

namespace {
constexpr uint8_t guard = 0x5a;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int cw = data[0] % 71, h = 1 + data[1] % 40;
    const int w = 2 * cw + (data[2] & 1), mode = (data[2] >> 1) & 1;
    const uint8_t* fill = data + 3;
    const size_t fill_size = size - 3;

    std::vector<uint8_t> plane(static_cast<size_t>(cw) * h), packed(2 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < plane.size(); i++) plane[i] = fill[i % fill_size];
    for (size_t i = 0; i < packed.size(); i++) packed[i] = fill[(i * 7 + 3) % fill_size];
    const std::vector<uint8_t> want = model::decimate(plane.data(), w, h, mode);
    const model::planes want_planes = model::unpack(packed.data(), w, h);
    const frame_sizes s = sizes_of(w, h);

    static const std::vector<simd> all = levels();
    for (simd level : all) {
        simd_cap(level);
        std::vector<uint8_t> dst(want.size() + 1, guard);
        chroma_decimate(plane.data(), dst.data(), w, h, mode);
        if (!std::equal(want.begin(), want.end(), dst.begin()) || dst.back() != guard) std::abort();
        std::vector<uint8_t> y(s.luma), cb(s.cb422), cr(s.cr422);
        unpack_frame(packed.data(), w, h, y.data(), cb.data(), cr.data());
        if (y != want_planes.y || cb != want_planes.cb || cr != want_planes.cr) std::abort();
    }
    simd_cap(simd_best());
    return 0;
}
