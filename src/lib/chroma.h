// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The chroma filter over whole planes and rings, its rows scheduled by the
// geometry of the filters (geometry.h) and filtered by the kernels.

#include <cstddef>
#include <cstdint>

#include "geometry.h"
#include "simd.h"

namespace chromdn {

// Halves a 4:2:2 chroma plane of cw samples a row vertically into a 4:2:0
// one, for output rows `from` up to (not including) `to` only, up to
// chroma_rows(h). Rows lie src_stride and dst_stride bytes apart; `mode`
// is a filter_mode. An odd h has a last row whose taps below the plane
// repeat its clamp rows, as for every other row. With a `ring` of n > 0
// rows (a power of two), src holds source row r at row r % n (the rows the
// filter needs must be there). Samples are bytes, or words of up to 16
// bits whose results are clipped to 0..max.
//
// Frame mode on a level with a pair filter interleaves the rows two by two
// first, each pair once (src/kernels/plans.h). Over whole planes (ring 0)
// it keeps the pairs on its stack. A caller that filters a plane in several
// calls, from the top down, gives a pair_room that keeps them from one call
// to the next; without one (or with one too narrow), a ring is filtered by
// rows, and so is a ring on a level that filters two frame rows a pass.
//
// A pair row of n columns takes pair_row_bytes(n) (geometry.h).
struct pair_room {
    static constexpr int slots = 8;  // pair rows, each pair_row_bytes(width)
    uint8_t* rows = nullptr;
    size_t width = 0;  // the columns it has room for
    int built = -1;    // the pairs up to this index are in: -1 before a plane's first call
    static constexpr size_t bytes(size_t width) { return slots * pair_row_bytes(width); }
    // Pair rows that start on cache lines load fastest: room taken from a
    // buffer of bytes(width) + 63 bytes starts at aligned(buffer).
    static uint8_t* aligned(uint8_t* p) { return p + (-reinterpret_cast<uintptr_t>(p) & 63); }
};
//
// With `stream`, on a level that has a streaming copy, each output row is
// made in a room of two rows on the stack (in the L1 cache), a part of
// the row at a time, and moved to its place by that copy: the rows' whole
// cache lines are then written without being read first. The caller makes
// the stream_fence() before its results are read.
void chroma_decimate_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, int ring = 0, pair_room* room = nullptr,
                          bool stream = false);
void chroma_decimate_rows(const uint16_t* src, ptrdiff_t src_stride, uint16_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, unsigned max, int ring = 0, bool stream = false);

// The same for words of two planes at once into interleaved chroma (P010):
// output rows from .. to-1 of Cb from cb and of Cr from cr (rows
// cb_stride and cr_stride bytes apart, each in a ring of `ring` rows or a
// whole plane, as above), each row put together as the level's merge16
// puts it, its words moved up by `shift`: 2 cw words a row at dst. Where
// the level has a merging two-row filter and rows are no wider than 1024
// columns, rows of a filter two at a time are filtered and put together in
// one pass; else each plane's rows are filtered in turn into rows on the
// stack (up to 2048 columns at a time) and merged.
void chroma_decimate_rows(const uint16_t* cb, ptrdiff_t cb_stride, const uint16_t* cr, ptrdiff_t cr_stride,
                          uint16_t* dst, ptrdiff_t dst_stride, size_t cw, int h, int mode, int from, int to,
                          unsigned max, int shift, int ring = 0, bool stream = false);

// The bytes of each of the two rows in the room of a streamed result: a
// part of a row at a time (and a pair filter's whole strip, which is never
// wider).
constexpr size_t stream_row_bytes = 4096;

// The source rows that output row q of an h-row plane reads, its taps
// clamped to the plane: rows *lo .. *hi (0 <= q < chroma_rows(h)).
void chroma_source_rows(int h, int mode, int q, int* lo, int* hi);

// How many of the first out_rows output rows (out_rows <= chroma_rows(h))
// have all their taps within the first `rows_in` source rows of an h-row
// plane: all out_rows once rows_in >= h.
int chroma_rows_ready(int h, int mode, int rows_in, int out_rows);

// The rows a ring of bytes (or of words) hands out at a time in a mode:
// where the level in use takes the mode's rows two at a time, whole groups
// of them (two rows; four for interleaved fields), else 1. The ring of the
// mode holds every row such a group reads (chroma.cpp checks it).
int chroma_rows_group(int mode, bool words);

// The rows to filter now from a ring, from row `done` on, when the rows
// before `ready` have their taps in and `end` is the last wanted: whole
// groups, and the rest only at the end.
int chroma_rows_batch(int group, int done, int ready, int end);

}  // namespace chromdn
