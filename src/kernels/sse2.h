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
kernel_of<unpack_fn> unpack_sse2;
kernel_of<unpack_yuy2_fn> unpack_yuy2_sse2;
kernel_of<split_fn> split_sse2;
kernel_of<merge_fn> merge_sse2;
kernel_of<split16_fn> split16_sse2;
kernel_of<merge16_fn> merge16_sse2;
kernel_of<shift16_fn> shift16_sse2;
kernel_of<unpack_v210_fn> unpack_v210_sse2;
kernel_of<unpack_y210_fn> unpack_y210_sse2;
kernel_of<stream_copy_fn> stream_copy_sse2;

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
        .stream_copy = stream_copy_sse2,
    },
    scalar_kernels);

}  // namespace chromdn

#endif
