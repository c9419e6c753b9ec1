#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

// Saturation table: clip_tab[i] is i limited to 0..255, for every i in
// -384..639. It points 384 bytes into its storage, so negative indices work.
extern const uint8_t* clip_tab;

// Fills clip_tab once (later calls only check); true when it is ready.
bool build_clip_tab();

// Halves a 4:2:2 chroma plane vertically into a 4:2:0 one. Both planes are
// w/2 samples wide (w is the luma width); src has h rows, dst gets h/2.
// mode 0 filters the whole frame, any other mode each field on its own.
void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int mode);

// The same for a plane of cw samples a row whose rows lie src_stride and
// dst_stride bytes apart, and for output rows `from` up to (not including)
// `to` only. With a `ring` of n > 0 rows (a power of two), src holds source
// row r at row r % n (the rows the filter needs must be there).
void chroma_decimate_rows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride, size_t cw,
                          int h, int mode, int from, int to, int ring = 0);

// How many output rows, from the first, have all their taps within the
// first `rows_in` source rows of an h-row plane (all h/2 once rows_in >= h).
int chroma_rows_ready(int h, int mode, int rows_in);
