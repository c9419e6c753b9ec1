// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// A plain model of every layout the library takes, written from the
// formats' descriptions alone: each source read into sample values, each
// result written from them, and the filter on samples of any depth, in
// every mode. The library's conversions are held against it.

#include <chromdn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace fmodel {

using bytes = std::vector<uint8_t>;
using samples = std::vector<int>;

struct format {
    int id;
    const char* name;
    int bits;
    bool source;  // 4:2:2 (else 4:2:0)
    enum kind_t { cbycry, ycbycr, planar, semi, v210 } kind;
    int word_bytes;  // 1 or 2
    int shift;       // MSB-aligned: the bits below a sample
};

inline const std::vector<format>& formats() {
    static const std::vector<format> all = {
        {CHROMDN_UYVY, "uyvy", 8, true, format::cbycry, 1, 0},
        {CHROMDN_YUY2, "yuy2", 8, true, format::ycbycr, 1, 0},
        {CHROMDN_I422, "i422", 8, true, format::planar, 1, 0},
        {CHROMDN_NV16, "nv16", 8, true, format::semi, 1, 0},
        {CHROMDN_V210, "v210", 10, true, format::v210, 4, 0},
        {CHROMDN_I422_10, "i422_10", 10, true, format::planar, 2, 0},
        {CHROMDN_I422_12, "i422_12", 12, true, format::planar, 2, 0},
        {CHROMDN_I422_16, "i422_16", 16, true, format::planar, 2, 0},
        {CHROMDN_P210, "p210", 10, true, format::semi, 2, 6},
        {CHROMDN_Y210, "y210", 10, true, format::ycbycr, 2, 6},
        {CHROMDN_I420, "i420", 8, false, format::planar, 1, 0},
        {CHROMDN_NV12, "nv12", 8, false, format::semi, 1, 0},
        {CHROMDN_I420_10, "i420_10", 10, false, format::planar, 2, 0},
        {CHROMDN_I420_12, "i420_12", 12, false, format::planar, 2, 0},
        {CHROMDN_I420_16, "i420_16", 16, false, format::planar, 2, 0},
        {CHROMDN_P010, "p010", 10, false, format::semi, 2, 6},
    };
    return all;
}

inline int planes(const format& f) { return f.kind == format::planar ? 3 : f.kind == format::semi ? 2 : 1; }
inline int half_up(int n) { return (n + 1) / 2; }

// Bytes of one row of plane p, and the plane's rows, for a w x h picture.
inline size_t row_bytes(const format& f, int w, int p) {
    const size_t cw = static_cast<size_t>(half_up(w)), b = f.word_bytes == 4 ? 1 : f.word_bytes;
    switch (f.kind) {
    case format::cbycry:
    case format::ycbycr: return 4 * cw * b;
    case format::v210: return static_cast<size_t>((w + 47) / 48) * 128;
    case format::planar: return (p == 0 ? static_cast<size_t>(w) : cw) * b;
    case format::semi: return (p == 0 ? static_cast<size_t>(w) : 2 * cw) * b;
    }
    return 0;
}
inline int plane_rows(const format& f, int h, int p) { return p == 0 || f.source ? h : half_up(h); }

// A picture as sample values: luma w x h, chroma ceil(w/2) wide.
struct picture {
    int w, h;
    samples y, cb, cr;
};

inline int word(const bytes& plane, size_t at) { return plane[at] | plane[at + 1] << 8; }

// The sample values a source's planes (tight rows, row_bytes apart) hold,
// as the format's description reads them.
inline picture read(const format& f, const std::vector<bytes>& in, int w, int h) {
    picture p{w, h, {}, {}, {}};
    const int cw = half_up(w);
    for (int r = 0; r < h; r++) {
        const size_t rb0 = row_bytes(f, w, 0), rb1 = planes(f) > 1 ? row_bytes(f, w, 1) : 0;
        auto sample = [&](int plane, size_t rb, size_t i) {  // the i-th sample of row r
            const size_t at = static_cast<size_t>(r) * rb;
            if (f.word_bytes == 1) return static_cast<int>(in[plane][at + i]);
            return word(in[plane], at + 2 * i) >> f.shift;
        };
        switch (f.kind) {
        case format::cbycry:
        case format::ycbycr:
            for (int g = 0; g < cw; g++) {
                const size_t i = 4 * static_cast<size_t>(g);
                const bool y_first = f.kind == format::ycbycr;
                p.y.push_back(sample(0, rb0, i + (y_first ? 0 : 1)));
                if (2 * g + 1 < w) p.y.push_back(sample(0, rb0, i + (y_first ? 2 : 3)));
                p.cb.push_back(sample(0, rb0, i + (y_first ? 1 : 0)));
                p.cr.push_back(sample(0, rb0, i + (y_first ? 3 : 2)));
            }
            break;
        case format::v210: {
            // Four little-endian words a block of six pixels, three 10-bit samples a word.
            std::vector<int> s;
            for (int b = 0; b < (w + 5) / 6; b++)
                for (int k = 0; k < 4; k++) {
                    const size_t at = static_cast<size_t>(r) * rb0 + 16 * static_cast<size_t>(b) + 4 * k;
                    const uint32_t v = in[0][at] | in[0][at + 1] << 8 | in[0][at + 2] << 16 |
                                       static_cast<uint32_t>(in[0][at + 3]) << 24;
                    for (int j = 0; j < 3; j++) s.push_back(static_cast<int>(v >> (10 * j) & 0x3ff));
                }
            // Per block: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
            for (int x = 0; x < w; x++) p.y.push_back(s[12 * static_cast<size_t>(x / 6) + 1 + 2 * (x % 6)]);
            for (int c = 0; c < cw; c++) {
                const size_t b = 12 * static_cast<size_t>(c / 3) + 4 * (c % 3);
                p.cb.push_back(s[b]);
                p.cr.push_back(s[b + 2]);
            }
            break;
        }
        case format::planar:
            for (int x = 0; x < w; x++) p.y.push_back(sample(0, rb0, static_cast<size_t>(x)));
            for (int c = 0; c < cw; c++) {
                p.cb.push_back(sample(1, row_bytes(f, w, 1), static_cast<size_t>(c)));
                p.cr.push_back(sample(2, row_bytes(f, w, 2), static_cast<size_t>(c)));
            }
            break;
        case format::semi:
            for (int x = 0; x < w; x++) p.y.push_back(sample(0, rb0, static_cast<size_t>(x)));
            for (int c = 0; c < cw; c++) {
                p.cb.push_back(sample(1, rb1, 2 * static_cast<size_t>(c)));
                p.cr.push_back(sample(1, rb1, 2 * static_cast<size_t>(c) + 1));
            }
            break;
        }
    }
    return p;
}

// The planes (tight rows) of a result holding picture p (chroma of
// ceil(h/2) rows), as the format's description writes them.
inline std::vector<bytes> write(const format& f, const picture& p) {
    std::vector<bytes> out(static_cast<size_t>(planes(f)));
    const int cw = half_up(p.w), ch = half_up(p.h);
    auto put = [&](bytes& plane, int v) {
        if (f.word_bytes == 1) {
            plane.push_back(static_cast<uint8_t>(v));
        } else {
            const int w = std::min(v, 0xFFFF >> f.shift) << f.shift;  // an LSB-aligned word above 1023 into P010: 1023
            plane.push_back(static_cast<uint8_t>(w & 0xff));
            plane.push_back(static_cast<uint8_t>(w >> 8 & 0xff));
        }
    };
    for (int v : p.y) put(out[0], v);
    for (size_t i = 0; i < static_cast<size_t>(cw) * static_cast<size_t>(ch); i++) {
        if (f.kind == format::semi) {
            put(out[1], p.cb[i]);
            put(out[1], p.cr[i]);
        } else {
            put(out[1], p.cb[i]);
            put(out[2], p.cr[i]);
        }
    }
    return out;
}

// The taps, as the 8-bit model has them.
using model::tap;
using model::frame_taps;
using model::top_taps;
using model::bottom_taps;

// One output sample of column x: the taps' weights on rows row(k),
// clamped to `above` and `below` past the plane's ends; rounded half up,
// clipped to 0..top.
template <typename Row>
int filter(const samples& src, int cw, int h, int x, const tap* taps, Row row, int above, int below, int top) {
    long sum = 0;
    for (int k = 0; k < 12; k++) {
        int r = row(k);
        if (r < 0) r = above;
        if (r >= h) r = below;
        sum += long{taps[k].weight} * src[static_cast<size_t>(r) * static_cast<size_t>(cw) + static_cast<size_t>(x)];
    }
    long q = (sum + 256) / 512;
    if ((sum + 256) % 512 < 0) q -= 1;
    return static_cast<int>(q < 0 ? 0 : q > top ? top : q);
}

// A cw x h chroma plane to ceil(h/2) rows, samples clipped to 0..top:
// mode 0 the whole frame, 1 two interleaved fields (groups of four rows, a
// top-field row then a bottom-field row), 2 a top field alone, 3 a bottom
// field alone (output row q from rows 2q-5 .. 2q+6 with that field's
// weights).
inline samples decimate(const samples& src, int cw, int h, int mode, int top) {
    const int rows = half_up(h);
    samples dst(static_cast<size_t>(cw) * static_cast<size_t>(rows));
    for (int q = 0; q < rows; q++)
        for (int x = 0; x < cw; x++) {
            const int j = q / 2 * 4;  // interleaved fields: the group's first row
            int v;
            if (mode == 0)
                v = filter(src, cw, h, x, frame_taps, [&](int k) { return 2 * q + frame_taps[k].offset; }, 0, h - 1,
                           top);
            else if (mode == 2 || mode == 3)
                v = filter(src, cw, h, x, mode == 2 ? top_taps : bottom_taps, [&](int k) { return 2 * q - 5 + k; }, 0,
                           h - 1, top);
            else if (q % 2 == 0)
                v = filter(src, cw, h, x, top_taps, [&](int k) { return j + top_taps[k].offset; }, 0,
                           h >= 2 ? h - 2 : 0, top);
            else
                v = filter(src, cw, h, x, bottom_taps, [&](int k) { return j + bottom_taps[k].offset; }, 1, h - 1,
                           top);
            dst[static_cast<size_t>(q) * static_cast<size_t>(cw) + static_cast<size_t>(x)] = v;
        }
    return dst;
}

// The whole conversion of a source picture: luma as it is, chroma filtered.
inline picture convert(const picture& in, int mode, int bits) {
    const int top = (1 << bits) - 1;
    const int cw = half_up(in.w);
    return {in.w, in.h, in.y, decimate(in.cb, cw, in.h, mode, top), decimate(in.cr, cw, in.h, mode, top)};
}

}  // namespace fmodel
