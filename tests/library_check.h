// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Every public library function on one picture shape, against the plain
// model, with each plane against an inaccessible page: shared by the unit
// tests and the library fuzzer.

#include <chromdn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "guarded.h"
#include "model.h"

namespace libcheck {

struct shape {
    int w, h, mode;
    size_t pad_in, pad_out;  // bytes added to every source, and every output, stride
    bool up;                 // the sources stored bottom-up (a negative height)
    bool at_end;             // planes touch the page after them (else the page before)
};

// One region per plane the functions take: three sources, three outputs.
struct regions {
    guarded::region src0, src1, src2, dst0, dst1, dst2;
    explicit regions(size_t capacity)
        : src0(capacity), src1(capacity), src2(capacity), dst0(capacity), dst1(capacity), dst2(capacity) {}
};

inline std::vector<uint8_t> flipped(const std::vector<uint8_t>& tight, size_t width, size_t rows) {
    std::vector<uint8_t> f(tight.size());
    for (size_t r = 0; r < rows; r++)
        std::copy_n(tight.begin() + static_cast<long>(r * width), width,
                    f.begin() + static_cast<long>((rows - 1 - r) * width));
    return f;
}

// "" when all three functions give the model's planes; else what differed.
// `byte(i)` gives the i-th source byte.
template <typename Bytes>
std::string check(regions& g, const shape& s, Bytes byte) {
    const size_t w = static_cast<size_t>(s.w), h = static_cast<size_t>(s.h);
    const size_t cw = (w + 1) / 2, out_rows = (h + 1) / 2;
    const int height = s.up ? -s.h : s.h;
    const auto source = [&](size_t n, size_t salt) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = byte(i * 3 + salt);
        return v;
    };
    const auto stored = [&](const std::vector<uint8_t>& v, size_t width) { return s.up ? flipped(v, width, h) : v; };

    // One chroma plane, w wide.
    {
        const std::vector<uint8_t> in = source(w * h, 0);
        const size_t ss = w + s.pad_in, ds = w + s.pad_out;
        uint8_t* src = g.src0.place(w, h, ss, s.at_end);
        uint8_t* dst = g.dst0.place(w, out_rows, ds, s.at_end);
        if (!src || !dst) return "a plane too large for its region";
        guarded::put(src, ss, stored(in, w), w, h);
        if (chromdn_decimate_plane(src, static_cast<int>(ss), dst, static_cast<int>(ds), s.w, height, s.mode) != 0)
            return "chromdn_decimate_plane refused";
        if (guarded::take(dst, ds, w, out_rows) != model::decimate_plane(in.data(), s.w, s.h, s.mode))
            return "chromdn_decimate_plane differs";
    }
    // Packed rows of ceil(w/2) groups.
    {
        const std::vector<uint8_t> in = source(4 * cw * h, 1);
        const model::planes want = model::unpack_rows(in.data(), s.w, s.h);
        const size_t ss = 4 * cw + s.pad_in, ys = w + s.pad_out, cs = cw + s.pad_out;
        uint8_t* src = g.src0.place(4 * cw, h, ss, s.at_end);
        uint8_t* y = g.dst0.place(w, h, ys, s.at_end);
        uint8_t* u = g.dst1.place(cw, out_rows, cs, s.at_end);
        uint8_t* v = g.dst2.place(cw, out_rows, cs, s.at_end);
        if (!src || !y || !u || !v) return "a plane too large for its region";
        guarded::put(src, ss, stored(in, 4 * cw), 4 * cw, h);
        if (chromdn_uyvy_to_i420(src, static_cast<int>(ss), y, static_cast<int>(ys), u, static_cast<int>(cs), v,
                                 static_cast<int>(cs), s.w, height, s.mode) != 0)
            return "chromdn_uyvy_to_i420 refused";
        const int icw = static_cast<int>(cw);
        if (guarded::take(y, ys, w, h) != want.y ||
            guarded::take(u, cs, cw, out_rows) != model::decimate_plane(want.cb.data(), icw, s.h, s.mode) ||
            guarded::take(v, cs, cw, out_rows) != model::decimate_plane(want.cr.data(), icw, s.h, s.mode))
            return "chromdn_uyvy_to_i420 differs";
    }
    // Planar 4:2:2, ceil(w/2)-wide chroma.
    {
        const std::vector<uint8_t> iy = source(w * h, 2), iu = source(cw * h, 4), iv = source(cw * h, 5);
        const size_t sys = w + s.pad_in, scs = cw + s.pad_in, ys = w + s.pad_out, cs = cw + s.pad_out;
        uint8_t* sy = g.src0.place(w, h, sys, s.at_end);
        uint8_t* su = g.src1.place(cw, h, scs, s.at_end);
        uint8_t* sv = g.src2.place(cw, h, scs, s.at_end);
        uint8_t* y = g.dst0.place(w, h, ys, s.at_end);
        uint8_t* u = g.dst1.place(cw, out_rows, cs, s.at_end);
        uint8_t* v = g.dst2.place(cw, out_rows, cs, s.at_end);
        if (!sy || !su || !sv || !y || !u || !v) return "a plane too large for its region";
        guarded::put(sy, sys, stored(iy, w), w, h);
        guarded::put(su, scs, stored(iu, cw), cw, h);
        guarded::put(sv, scs, stored(iv, cw), cw, h);
        if (chromdn_i422_to_i420(sy, static_cast<int>(sys), su, static_cast<int>(scs), sv, static_cast<int>(scs), y,
                                 static_cast<int>(ys), u, static_cast<int>(cs), v, static_cast<int>(cs), s.w, height,
                                 s.mode) != 0)
            return "chromdn_i422_to_i420 refused";
        const int icw = static_cast<int>(cw);
        if (guarded::take(y, ys, w, h) != iy ||
            guarded::take(u, cs, cw, out_rows) != model::decimate_plane(iu.data(), icw, s.h, s.mode) ||
            guarded::take(v, cs, cw, out_rows) != model::decimate_plane(iv.data(), icw, s.h, s.mode))
            return "chromdn_i422_to_i420 differs";
    }
    return "";
}

}  // namespace libcheck
