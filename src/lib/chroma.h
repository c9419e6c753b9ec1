// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace chromdn {

// Saturation table: clip_tab[i] is i limited to 0..255, for every i in
// -384..639. It points 384 bytes into its storage, so negative indices
// work. Built by the compiler: nothing to set up, safe from any thread.
struct clip_storage {
    uint8_t v[1024];
};
constexpr clip_storage make_clip_storage() {
    clip_storage s{};
    for (int i = -384; i < 640; i++) s.v[i + 384] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    return s;
}
inline constexpr clip_storage clip_bytes = make_clip_storage();
inline constexpr const uint8_t* clip_tab = clip_bytes.v + 384;

// The output rows the filters give for an h-row plane: one for every two
// source rows, and one more for the last row of an odd h.
constexpr int chroma_rows(int h) { return h > 0 ? (h + 1) / 2 : 0; }

// Halves a 4:2:2 chroma plane vertically into a 4:2:0 one. Both planes are
// w/2 samples wide (w is the luma width); src has h rows, dst gets h/2.
// mode 0 filters the whole frame, any other mode each field on its own.
void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int mode);

// The same for a plane of cw samples a row whose rows lie src_stride and
// dst_stride bytes apart, and for output rows `from` up to (not including)
// `to` only, up to chroma_rows(h): an odd h has a last row whose taps below
// the plane repeat its clamp rows, as for every other row. With a `ring` of n > 0 rows (a power of two), src holds source
// row r at row r % n (the rows the filter needs must be there).
void chroma_decimate_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, int ring = 0);

// The source rows that output row q of an h-row plane reads, its taps
// clamped to the plane: rows *lo .. *hi (0 <= q < chroma_rows(h)).
void chroma_source_rows(int h, int mode, int q, int* lo, int* hi);

// The rows of a ring that the filters of a mode read from: a power of two
// that holds every output row's taps (12 rows apart at most in frame mode,
// 24 in field mode), so that a row can be filtered as soon as its lowest
// tap row has come in.
constexpr int chroma_ring_rows(int mode) { return mode == 0 ? 16 : 32; }
constexpr int chroma_ring_rows_max = 32;

// How many of the first out_rows output rows (out_rows <= chroma_rows(h))
// have all their taps within the first `rows_in` source rows of an h-row
// plane: all out_rows once rows_in >= h.
int chroma_rows_ready(int h, int mode, int rows_in, int out_rows);

}  // namespace chromdn
