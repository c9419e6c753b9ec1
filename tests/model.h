// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// A plain model of the conversion, written for clarity rather than speed:
// one column at a time, tap rows clamped on the spot, saturation by
// comparison. The program's kernels are held against it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

using bytes = std::vector<uint8_t>;

struct tap {
    int offset, weight;
};

inline const tap frame_taps[12] = {{-5, 5},   {-4, 11},  {-3, -21}, {-2, -37}, {-1, 70}, {0, 228},
                                   {1, 228},  {2, 70},   {3, -37},  {4, -21},  {5, 11},  {6, 5}};

inline const tap top_taps[12] = {{-10, 8}, {-8, 5}, {-6, -30}, {-4, -18}, {-2, 113}, {0, 242},
                                 {2, 192},  {4, 35}, {6, -38},  {8, -10},  {10, 11},  {12, 2}};

inline const tap bottom_taps[12] = {{-9, 2},  {-7, 11}, {-5, -10}, {-3, -38}, {-1, 35},  {1, 192},
                                    {3, 242}, {5, 113}, {7, -18},  {9, -30},  {11, 5},   {13, 8}};

inline uint8_t saturate(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One output sample: taps around row j of column x; a tap above row 0 reads
// row `above`, one at or below row h reads row `below`.
inline uint8_t filter(const uint8_t* src, size_t cw, int h, size_t x, int j, const tap* taps, int above,
                      int below) {
    long sum = 0;
    for (int k = 0; k < 12; k++) {
        int r = j + taps[k].offset;
        if (r < 0) r = above;
        if (r >= h) r = below;
        sum += long{taps[k].weight} * src[static_cast<size_t>(r) * cw + x];
    }
    // Floor division by 512 after adding 256: rounds halves up, negatives too.
    long q = (sum + 256) / 512;
    if ((sum + 256) % 512 < 0) q -= 1;
    return saturate(static_cast<int>(q));
}

// The first `rows` output rows of a cw x h chroma plane: mode 0 over the
// whole frame, otherwise the even rows (top field) and the odd rows (bottom
// field) each from their own rows, in groups of four source rows. Below
// the plane the top field repeats row h-2 (row 0 when there is only one
// row), the bottom field row h-1.
inline bytes decimate_rows(const uint8_t* src, size_t cw, int h, int mode, int rows) {
    bytes dst(cw * static_cast<size_t>(rows > 0 ? rows : 0));
    for (size_t x = 0; x < cw; x++)
        for (int q = 0; q < rows; q++) {
            uint8_t v;
            if (mode == 0)
                v = filter(src, cw, h, x, 2 * q, frame_taps, 0, h - 1);
            else if (q % 2 == 0)
                v = filter(src, cw, h, x, 2 * q, top_taps, 0, h >= 2 ? h - 2 : 0);
            else
                v = filter(src, cw, h, x, 2 * q - 2, bottom_taps, 1, h - 1);
            dst[static_cast<size_t>(q) * cw + x] = v;
        }
    return dst;
}

// The program: a (w/2) x h plane (w the luma width) into (w/2) x (h/2).
inline bytes decimate(const uint8_t* src, int w, int h, int mode) {
    return decimate_rows(src, static_cast<unsigned>(w) / 2, h, mode, h / 2);
}

// The library: a cw x h plane into cw x ceil(h/2).
inline bytes decimate_plane(const uint8_t* src, int cw, int h, int mode) {
    return decimate_rows(src, static_cast<size_t>(cw), h, mode, (h + 1) / 2);
}

struct planes {
    bytes y, cb, cr;
};

// Splits a packed frame by byte position over the whole frame.
inline planes unpack(const uint8_t* packed, int w, int h) {
    planes p;
    const size_t n = 2 * static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; i++) {
        if (i % 2 == 1)
            p.y.push_back(packed[i]);
        else if (i % 4 == 0)
            p.cb.push_back(packed[i]);
        else
            p.cr.push_back(packed[i]);
    }
    return p;
}

// Splits packed rows of ceil(w/2) groups Cb Y Cr Y each (the library's
// layout): for an odd w the last group's second Y is padding.
inline planes unpack_rows(const uint8_t* packed, int w, int h) {
    planes p;
    const int groups = (w + 1) / 2;
    for (int r = 0; r < h; r++)
        for (int g = 0; g < groups; g++) {
            const uint8_t* q = packed + (static_cast<size_t>(r) * groups + g) * 4;
            p.cb.push_back(q[0]);
            p.y.push_back(q[1]);
            p.cr.push_back(q[2]);
            if (2 * g + 1 < w) p.y.push_back(q[3]);
        }
    return p;
}

// The output bytes of one frame.
inline bytes convert(const uint8_t* packed, int w, int h, int mode) {
    const planes p = unpack(packed, w, h);
    bytes out = p.y;
    const bytes cb = decimate(p.cb.data(), w, h, mode), cr = decimate(p.cr.data(), w, h, mode);
    out.insert(out.end(), cb.begin(), cb.end());
    out.insert(out.end(), cr.begin(), cr.end());
    return out;
}

}  // namespace model
