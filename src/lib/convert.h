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
// allocated: the rows in flight live on the stack (tens of KiB).
// With `stream`, its result rows are written with streaming stores where
// the level has them (the rows' whole cache lines; the rest as ever), and
// fenced before it returns.
void convert_band(const plane_set& src, const plane_set& dst, int w, int h, int mode, int first, int end,
                  bool stream = false);

// Whether a conversion into dst (a w x h picture) streams its result: when
// the caller says it is cold, or when the whole result is larger than
// 1/stream_share of the last-level cache, where the level in use can.
constexpr size_t stream_share = 8;
bool stream_result(const plane_set& dst, int w, int h, bool cold);

// The rows a band of output rows first .. first+count-1 reads, and the
// luma rows it writes, as one range lo .. hi of an h-row picture.
void band_rows(int h, int mode, int first, int count, int& lo, int& hi);

}  // namespace chromdn
