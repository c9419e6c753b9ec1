// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the fast kernels, and the library's entry points on
// padded rows, against the plain model on fuzzer-chosen sizes, modes, strides
// and bytes. Any difference, or a byte written outside a plane, aborts.
//   byte 0: chroma width (0..70), byte 1: height (1..40), byte 2: bit 0 odd
//   luma width, bit 1 field mode, bits 2-4 and 5-7 the padding of the source
//   and the output rows; the rest fills the plane, repeated.
#include <chromdn.h>

#include <cstdlib>
#include <vector>

#include "chroma.h"
#include "frame.h"
#include "levels.h"
#include "model.h"
#include "simd.h"

namespace {

constexpr uint8_t guard = 0x5a;

// Copies rows of `w` bytes from `tight` into rows `stride` apart.
std::vector<uint8_t> padded(const std::vector<uint8_t>& tight, size_t w, size_t rows, size_t stride) {
    std::vector<uint8_t> p(stride * rows + 1, guard);
    for (size_t r = 0; r < rows; r++) std::copy_n(tight.begin() + static_cast<long>(r * w), w, p.begin() + static_cast<long>(r * stride));
    return p;
}

// The rows of `w` bytes out of `p`; aborts when a byte around them changed.
std::vector<uint8_t> rows_of(const std::vector<uint8_t>& p, size_t w, size_t rows, size_t stride) {
    std::vector<uint8_t> tight;
    for (size_t i = 0; i < p.size(); i++) {
        const bool inside = i < stride * rows && i % stride < w;
        if (inside) tight.push_back(p[i]);
        else if (p[i] != guard) std::abort();
    }
    return tight;
}

// The rows of a w-byte-wide plane in the opposite order.
std::vector<uint8_t> flipped(const std::vector<uint8_t>& tight, size_t w, size_t rows) {
    std::vector<uint8_t> f(tight.size());
    for (size_t r = 0; r < rows; r++)
        std::copy_n(tight.begin() + static_cast<long>(r * w), w, f.begin() + static_cast<long>((rows - 1 - r) * w));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int cw = data[0] % 71, h = 1 + data[1] % 40;
    const int w = 2 * cw + (data[2] & 1), mode = (data[2] >> 1) & 1;
    const size_t pad_in = (data[2] >> 2) & 7, pad_out = (data[2] >> 5) & 7;
    const uint8_t* fill = data + 3;
    const size_t fill_size = size - 3;

    std::vector<uint8_t> plane(static_cast<size_t>(cw) * h), packed(2 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < plane.size(); i++) plane[i] = fill[i % fill_size];
    for (size_t i = 0; i < packed.size(); i++) packed[i] = fill[(i * 7 + 3) % fill_size];
    const std::vector<uint8_t> want = model::decimate(plane.data(), w, h, mode);
    const model::planes want_planes = model::unpack(packed.data(), w, h);
    const frame_sizes s = sizes_of(w, h);
    const size_t ucw = static_cast<size_t>(cw), uh = static_cast<size_t>(h);
    const size_t out_rows = (uh + 1) / 2, groups = (static_cast<size_t>(w) + 1) / 2;
    const bool up = data[1] >= 128;  // the library's sources bottom-up, by a negative height
    std::vector<uint8_t> rows(4 * groups * uh);  // packed rows of the library's layout
    for (size_t i = 0; i < rows.size(); i++) rows[i] = fill[(i * 5 + 1) % fill_size];
    const model::planes row_planes = model::unpack_rows(rows.data(), w, h);

    static const std::vector<simd> all = levels();
    for (simd level : all) {
        simd_cap(level);
        std::vector<uint8_t> dst(want.size() + 1, guard);
        chroma_decimate(plane.data(), dst.data(), w, h, mode);
        if (!std::equal(want.begin(), want.end(), dst.begin()) || dst.back() != guard) std::abort();
        std::vector<uint8_t> y(s.luma), cb(s.cb422), cr(s.cr422);
        unpack_frame(packed.data(), w, h, y.data(), cb.data(), cr.data());
        if (y != want_planes.y || cb != want_planes.cb || cr != want_planes.cr) std::abort();

        // The library on rows with padding, in its layout (chroma ceil(w/2)
        // wide, ceil(h/2) rows out), stored top-down or bottom-up.
        const std::vector<uint8_t> src = padded(up ? flipped(plane, ucw, uh) : plane, ucw, uh, ucw + pad_in);
        std::vector<uint8_t> out(((ucw + pad_out) * out_rows) + 1, guard);
        if (chromdn_decimate_plane(src.data(), cw + static_cast<int>(pad_in), out.data(), cw + static_cast<int>(pad_out),
                                   cw, up ? -h : h, mode) != 0 ||
            rows_of(out, ucw, out_rows, ucw + pad_out) != model::decimate_plane(plane.data(), cw, h, mode))
            std::abort();
        const size_t in_stride = 4 * groups + 4 * pad_in;
        const std::vector<uint8_t> psrc = padded(up ? flipped(rows, 4 * groups, uh) : rows, 4 * groups, uh, in_stride);
        std::vector<uint8_t> oy((static_cast<size_t>(w) + pad_out) * uh + 1, guard);
        std::vector<uint8_t> ou((groups + pad_in) * out_rows + 1, guard), ov((groups + pad_out) * out_rows + 1, guard);
        if (chromdn_uyvy_to_i420(psrc.data(), static_cast<int>(in_stride), oy.data(), w + static_cast<int>(pad_out),
                                 ou.data(), static_cast<int>(groups + pad_in), ov.data(),
                                 static_cast<int>(groups + pad_out), w, up ? -h : h, mode) != 0)
            std::abort();
        const int gw = static_cast<int>(groups);
        if (rows_of(oy, static_cast<size_t>(w), uh, static_cast<size_t>(w) + pad_out) != row_planes.y ||
            rows_of(ou, groups, out_rows, groups + pad_in) != model::decimate_plane(row_planes.cb.data(), gw, h, mode) ||
            rows_of(ov, groups, out_rows, groups + pad_out) != model::decimate_plane(row_planes.cr.data(), gw, h, mode))
            std::abort();
    }
    simd_cap(simd_best());
    return 0;
}
