// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The SSE2 level (sse2.cpp), part of every x86-64 CPU: its kernels, which
// the AVX2 level also calls for what is too narrow for its own, and its
// table.

#include "scalar.h"

#if defined(CHROMDN_SIMD_X86)

namespace chromdn {

namespace sse2 {
template <filter_kind K>
void filter_row_sse2(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);
}  // namespace sse2
template <filter_kind K>
void filter16_row_sse2(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n, unsigned max);
void unpack_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
void unpack_yuy2_sse2(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
void split_sse2(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b);
void merge_sse2(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst);
void split16_sse2(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift);
void merge16_sse2(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift);
void shift16_sse2(const uint16_t* src, size_t n, uint16_t* dst, int right, int left);
void unpack_v210_sse2(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr);
void unpack_y210_sse2(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr, int shift);

// No pair filter and no two-row filters of its own: the scalar level's,
// two rows of the scalar filter, come only with the scalar row filter,
// which this level replaces, so its rows go one at a time.
inline constexpr kernel_table sse2_kernels = completed(
    {
        .filter = {sse2::filter_row_sse2<frame_kind>, sse2::filter_row_sse2<top_kind>,
                   sse2::filter_row_sse2<bottom_kind>},
        .unpack = unpack_sse2,
        .filter16 = {filter16_row_sse2<frame_kind>, filter16_row_sse2<top_kind>, filter16_row_sse2<bottom_kind>},
        .unpack_yuy2 = unpack_yuy2_sse2,
        .split = split_sse2,
        .merge = merge_sse2,
        .split16 = split16_sse2,
        .merge16 = merge16_sse2,
        .shift16 = shift16_sse2,
        .unpack_v210 = unpack_v210_sse2,
        .unpack_y210 = unpack_y210_sse2,
    },
    scalar_kernels);

}  // namespace chromdn

#endif
