// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The kernels of every instruction set, one file per level, behind one
// table per level. Every level computes exactly the bytes of the scalar
// kernels; only the speed differs.

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace chromdn {

// One output row of a 12-tap vertical filter, for n columns:
//   dst[x] = clip((256 + sum of taps[k] * rows[k][x]) >> 9), clipped to 0..255.
// Reads and writes stay within the n columns of each row.
using filter_fn = void (*)(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);

// Splits the first n bytes of packed 4:2:2 (Cb Y Cr Y) by byte position: odd
// bytes to y, bytes at 0, 4, 8, ... to cb, bytes at 2, 6, 10, ... to cr,
// each from its first byte on. Reads and writes stay within those bytes.
using unpack_fn = void (*)(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Rows a and b, n >= 32 columns each, interleaved for the pair filters in
// the level's own layout, in pair_row_bytes(n) bytes (chroma.h).
using pair_fn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* pairs, size_t n);

// One output row of the frame filter, n >= 32 columns, from the six pair
// rows of its twelve tap rows (pair i: tap rows 2i and 2i+1, made by the
// level's pair_fn); the same bytes as its filter_fn.
using pair_filter_fn = void (*)(const uint8_t* const pairs[6], uint8_t* dst, size_t n);

// The three filters of chroma.h, in the order of their index in a table.
enum filter_kind { frame_kind = 0, top_kind = 1, bottom_kind = 2 };

// A level's kernels. Every entry is set, but for the pair filter: a level
// without a kernel of its own for something has the next lower level's,
// and one without a pair filter (pair null) filters rows only. The tables
// are constants, complete at compile time: choosing one is all the
// dispatcher does.
struct kernel_table {
    filter_fn filter[3];  // by filter_kind; each is called with its own filter's taps
    unpack_fn unpack;
    pair_fn pair = nullptr;
    pair_filter_fn pair_frame = nullptr;
};

// The table of a level (the scalar one for a level this build lacks), and
// of the level in use.
const kernel_table& kernels_for(simd level);
inline const kernel_table& active_kernels() { return kernels_for(simd_active()); }

// A filter's twelve row pointers, copied once a row so that they stay in
// registers: a store to dst might alias the caller's array and force the
// compiler to load them again after every store.
struct tap_rows {
    const uint8_t* r[12];
    explicit tap_rows(const uint8_t* const rows[12]) {
        for (int k = 0; k < 12; k++) r[k] = rows[k];
    }
};

// Calls block(x) for x = 0, step, 2*step, ... while a whole step fits in n.
// A rest goes to one more block at n - step, overlapping the one before
// (it writes the same bytes again), when `overlap` allows it and n holds a
// step; else to rest(x), x where the steps ended. Inlined, so that a SIMD
// level's block is compiled into its own kernel.
template <size_t step, typename Block, typename Rest>
[[gnu::always_inline]] inline void in_steps(size_t n, bool overlap, Block&& block, Rest&& rest) {
    size_t x = 0;
    for (; x + step <= n; x += step) block(x);
    if (x == n) return;
    if (overlap && n >= step) block(n - step);
    else rest(x);
}

// The levels' own tables, and the kernels the higher levels fall back on.
extern const kernel_table scalar_kernels;
void filter_row_c(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);
void unpack_c(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
#if defined(CHROMDN_SIMD_X86)
extern const kernel_table sse2_kernels, avx2_kernels;
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
#endif
#if defined(CHROMDN_SIMD_NEON)
extern const kernel_table neon_kernels;
#endif

}  // namespace chromdn
