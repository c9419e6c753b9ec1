#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

// Saturation table: clip_tab[i] is i limited to 0..255, for every i in
// -384..639. It points 384 bytes into its storage, so negative indices work.
extern const uint8_t* clip_tab;

// Obtains and fills clip_tab; false when its storage cannot be had.
bool build_clip_tab();

// Halves a 4:2:2 chroma plane vertically into a 4:2:0 one. Both planes are
// w/2 samples wide (w is the luma width); src has h rows, dst gets h/2.
// mode 0 filters the whole frame, any other mode each field on its own.
void chroma_decimate(const uint8_t* src, uint8_t* dst, int w, int h, int mode);

// One output row of a 12-tap vertical filter:
//   dst[x] = clip_tab[(taps[0]*rows[0][x] + ... + taps[11]*rows[11][x] + 256) >> 9]
// for x < n. The rows are already clamped to the plane. The kernels are
// exact for the taps this program uses (weights summing to 512, each within
// -128..255, the sum of the positive ones at most 640).
using filter_row_fn = void (*)(const uint8_t* const rows[12], const int16_t taps[12],
                               uint8_t* dst, size_t n);

// The row kernel of a level (the scalar one for a level this build lacks).
filter_row_fn filter_row_kernel(simd level);
