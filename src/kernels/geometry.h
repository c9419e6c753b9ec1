// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The geometry of the filters, the one place that holds it: the taps of
// each filter, which source rows each output row reads and the rows that
// stand in for those beyond the edges, the modes, the rows of a ring, and
// the layout of the pair rows. The kernels hold the taps as constants;
// the library (chroma.h) schedules the rows by the same facts.

#include <cstddef>
#include <cstdint>

namespace chromdn {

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
// A field alone, each of its rows a row of the plane: its field's taps on
// the rows as they come, placed and clamped as the frame filter's are (the
// field's first and last rows its clamps), as in a frame whose fields are
// woven together.
constexpr filter alone(const filter& field) {
    filter f = frame_filter;
    for (int k = 0; k < 12; k++) f.taps[k] = field.taps[k];
    return f;
}
inline constexpr filter top_alone_filter = alone(top_filter);
inline constexpr filter bottom_alone_filter = alone(bottom_filter);

// Each filter's taps sum to 512: a flat plane stays flat.
constexpr bool unit_gain(const filter& f) {
    int sum = 0;
    for (int16_t t : f.taps) sum += t;
    return sum == 512;
}
static_assert(unit_gain(frame_filter) && unit_gain(top_filter) && unit_gain(bottom_filter));

// The three kinds of filter, by their taps, in the order of their index in
// a kernel table: a kernel of a kind holds that kind's taps as constants.
enum filter_kind { frame_kind = 0, top_kind = 1, bottom_kind = 2 };

// How a plane is filtered: as one frame, as two interleaved fields, or as
// a top or a bottom field alone (the public chromdn_mode's values).
enum filter_mode : int { mode_frame = 0, mode_fields = 1, mode_top_field = 2, mode_bottom_field = 3 };
// The program's and the old functions' switch: any non-zero value is fields.
constexpr filter_mode mode_of_switch(int field_mode) { return field_mode != 0 ? mode_fields : mode_frame; }
constexpr bool field_alone(int mode) { return mode == mode_top_field || mode == mode_bottom_field; }

// The filter of a kind, placed as a field alone places it when `alone`:
// the one way to a kind's filter, for the kernels' constants and the
// library's rows alike.
constexpr const filter& filter_of(filter_kind kind, bool alone = false) {
    switch (kind) {
    case top_kind: return alone ? top_alone_filter : top_filter;
    case bottom_kind: return alone ? bottom_alone_filter : bottom_filter;
    default: return frame_filter;
    }
}

// The kind of output row q, and its filter: with interleaved fields each
// group of four rows gives a top-field row, then a bottom-field row; a
// field alone is filtered as a frame is, with its field's taps.
constexpr filter_kind kind_of(int mode, int q) {
    switch (mode) {
    case mode_fields: return q % 2 == 0 ? top_kind : bottom_kind;
    case mode_top_field: return top_kind;
    case mode_bottom_field: return bottom_kind;
    default: return frame_kind;
    }
}
constexpr const filter& filter_of(int mode, int q) { return filter_of(kind_of(mode, q), field_alone(mode)); }

// The source row that output row q is placed at.
constexpr int position_of(int mode, int q) { return mode == mode_fields ? q / 2 * 4 : 2 * q; }

// Source row of tap k at position j, clamped to an h-row plane.
constexpr int tap_row(const filter& f, int h, int j, int k) {
    int r = j + f.first + f.step * k;
    if (r >= h) r = h - f.back;
    if (r < 0) r = f.top;  // also a one-row plane's top field, which has no row h-2
    return r;
}

// The next output row of the same filter: in every mode it reads the same
// rows moved on by two taps (the next row of a frame or of a field alone;
// the next row of the same field, two output rows on, for interleaved
// fields). The two-row kernels read those fourteen rows.
constexpr int partner_step(int mode) { return mode == mode_fields ? 2 : 1; }

// The output rows the filters give for an h-row plane: one for every two
// source rows, and one more for the last row of an odd h.
constexpr int chroma_rows(int h) { return h > 0 ? (h + 1) / 2 : 0; }

// The rows of a ring that the filters of a mode read from: a power of two
// that holds every output row's taps (12 rows apart at most in frame mode
// and for a field alone, 24 for interleaved fields), so that a row can be
// filtered as soon as its lowest tap row has come in.
constexpr int chroma_ring_rows(int mode) { return mode == mode_fields ? 32 : 16; }
constexpr int chroma_ring_rows_max = 32;

// A ring must hold the rows from a row's lowest tap to its highest.
static_assert(11 * frame_filter.step + 1 <= chroma_ring_rows(mode_frame));
static_assert(11 * top_filter.step + 1 <= chroma_ring_rows(mode_fields) &&
              11 * bottom_filter.step + 1 <= chroma_ring_rows(mode_fields));
static_assert(11 * top_alone_filter.step + 1 <= chroma_ring_rows(mode_top_field) &&
              11 * bottom_alone_filter.step + 1 <= chroma_ring_rows(mode_bottom_field));
static_assert((chroma_ring_rows(mode_frame) & (chroma_ring_rows(mode_frame) - 1)) == 0 &&
              (chroma_ring_rows(mode_fields) & (chroma_ring_rows(mode_fields) - 1)) == 0 &&
              chroma_ring_rows(mode_frame) <= chroma_ring_rows_max &&
              chroma_ring_rows(mode_fields) <= chroma_ring_rows_max);

// A pair row of n columns (the frame filter's rows interleaved two by two,
// as a level's pair kernel makes them) takes pair_row_bytes(n): two bytes
// a column, in blocks of 32 columns, and a rest of n % 32 columns takes a
// whole block.
constexpr size_t pair_row_bytes(size_t n) { return 2 * ((n + 31) / 32 * 32); }

}  // namespace chromdn
