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

// A vertical filter: tap k reads row j + first + step*k for the position j;
// a tap above row 0 reads row `top`, one at or below row h reads h - `back`.
struct filter {
    int first;
    int step;
    int top;
    int back;
    int16_t taps[12];
};

// Whole frame: centred between rows j and j+1.
inline constexpr filter frame_filter = {-5, 1, 0, 1, {5, 11, -21, -37, 70, 228, 228, 70, -37, -21, 11, 5}};
// Top field (even rows): a quarter of a field line below top-field line j/2.
// Below the frame it repeats row h-2, which for an odd h is a bottom-field row.
inline constexpr filter top_filter = {-10, 2, 0, 2, {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2}};
// Bottom field (odd rows): the top-field filter mirrored. Below the frame it
// repeats row h-1, which for an odd h is a top-field row.
inline constexpr filter bottom_filter = {-9, 2, 1, 1, {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8}};
// A field alone, each of its rows a row of the plane: its filter on the
// rows as they come, the field's first and last rows its clamps, as in a
// frame whose fields are woven together.
inline constexpr filter top_alone_filter = {-5, 1, 0, 1, {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2}};
inline constexpr filter bottom_alone_filter = {-5, 1, 0, 1, {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8}};

// How a plane is filtered: as one frame, as two interleaved fields, or as
// a top or a bottom field alone (the public chromdn_mode's values).
enum filter_mode : int { mode_frame = 0, mode_fields = 1, mode_top_field = 2, mode_bottom_field = 3 };
// The program's and the old functions' switch: any non-zero value is fields.
constexpr filter_mode mode_of_switch(int field_mode) { return field_mode != 0 ? mode_fields : mode_frame; }

// Each filter's taps sum to 512: a flat plane stays flat.
constexpr bool unit_gain(const filter& f) {
    int sum = 0;
    for (int16_t t : f.taps) sum += t;
    return sum == 512;
}
static_assert(unit_gain(frame_filter) && unit_gain(top_filter) && unit_gain(bottom_filter));
static_assert(unit_gain(top_alone_filter) && unit_gain(bottom_alone_filter));

// The output rows the filters give for an h-row plane: one for every two
// source rows, and one more for the last row of an odd h.
constexpr int chroma_rows(int h) { return h > 0 ? (h + 1) / 2 : 0; }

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
// A pair row of n columns takes pair_row_bytes(n): two bytes a column, in
// blocks of 32 columns, and a rest of n % 32 columns takes a whole block.
constexpr size_t pair_row_bytes(size_t n) { return 2 * ((n + 31) / 32 * 32); }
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

// The bytes of each of the two rows in the room of a streamed result: a
// part of a row at a time (and a pair filter's whole strip, which is never
// wider).
constexpr size_t stream_row_bytes = 4096;

// The source rows that output row q of an h-row plane reads, its taps
// clamped to the plane: rows *lo .. *hi (0 <= q < chroma_rows(h)).
void chroma_source_rows(int h, int mode, int q, int* lo, int* hi);

// The rows of a ring that the filters of a mode read from: a power of two
// that holds every output row's taps (12 rows apart at most in frame mode
// and for a field alone, 24 for interleaved fields), so that a row can be
// filtered as soon as its lowest tap row has come in.
constexpr int chroma_ring_rows(int mode) { return mode == mode_fields ? 32 : 16; }
constexpr int chroma_ring_rows_max = 32;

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
