// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The one pass over a picture that every public conversion makes, for
// arguments already checked.

#include <cstddef>
#include <cstdint>

#include "formats.h"

namespace chromdn {

// A picture's planes as the pass reads or writes them: top row first (a
// bottom-up picture's pointers and strides already turned), strides in bytes.
struct plane_set {
    const format_def* f;
    uint8_t* p[3];
    ptrdiff_t s[3];
};

// Converts output chroma rows first .. end-1 (and their luma rows) of a
// w x h picture from src into dst, in filter_mode `mode`. Nothing is
// allocated: the rows in flight live on the stack (up to 180 KiB: the
// rings of convert.cpp, 128 KiB, and the rows around them).
// The planes of dst in `streamed` (bit p for plane p) are written with
// streaming stores where the level has them, and fenced before it returns.
void convert_band(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first, int end,
                  unsigned streamed = 0);

// The planes of a w x h result dst that a conversion streams: those whose
// rows all start on 64-byte cache lines (a plane's start and its stride
// on lines: its rows then cover whole lines, the padding counted), when
// the caller says the result is cold or the whole result is larger than
// 1/stream_share of the last-level cache; none where the level in use
// has no streaming stores. Rows that share lines, or start within one,
// measured slower streamed. A result rewritten while it stays in the L3
// cache was about as fast streamed from 12 MB up but slower at 3 to 6 MB:
// a quarter of the last-level cache lies between (doc/performance.md,
// "Streaming stores", has the figures).
constexpr size_t stream_share = 4;
unsigned streamed_planes(const plane_set& dst, int w, int h, bool cold);

// The rows a band of output rows first .. first+count-1 reads, and the
// luma rows it writes, as one range lo .. hi of an h-row picture.
void band_rows(int h, int mode, int first, int count, int& lo, int& hi);

}  // namespace chromdn
