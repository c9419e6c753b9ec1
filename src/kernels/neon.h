// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The NEON level (neon.cpp), part of every 64-bit ARM CPU: its kernels and
// its table.

#include "scalar.h"

#if defined(CHROMDN_SIMD_NEON)

namespace chromdn {

namespace neon {
template <filter_kind K>
void filter_row_neon(const uint8_t* const rows[12], const int16_t taps[12], uint8_t* dst, size_t n);
template <filter_kind K>
void filter16_row_neon(const uint16_t* const rows[12], const int16_t taps[12], uint16_t* dst, size_t n, unsigned max);
kernel_of<unpack_fn> unpack_neon;
kernel_of<unpack_yuy2_fn> unpack_yuy2_neon;
kernel_of<split_fn> split_neon;
kernel_of<merge_fn> merge_neon;
kernel_of<split16_fn> split16_neon;
kernel_of<merge16_fn> merge16_neon;
kernel_of<shift16_fn> shift16_neon;
kernel_of<unpack_v210_fn> unpack_v210_neon;
kernel_of<unpack_y210_fn> unpack_y210_neon;
}  // namespace neon

// No pair filter and no two-row filters of its own: the scalar level's
// two-row filters, which are two rows of the scalar filter, come only with
// the scalar row filter, which this level replaces.
inline constexpr kernel_table neon_kernels = completed(
    {
        .filter = {neon::filter_row_neon<frame_kind>, neon::filter_row_neon<top_kind>,
                   neon::filter_row_neon<bottom_kind>},
        .unpack = neon::unpack_neon,
        .filter16 = {neon::filter16_row_neon<frame_kind>, neon::filter16_row_neon<top_kind>,
                     neon::filter16_row_neon<bottom_kind>},
        .unpack_yuy2 = neon::unpack_yuy2_neon,
        .split = neon::split_neon,
        .merge = neon::merge_neon,
        .split16 = neon::split16_neon,
        .merge16 = neon::merge16_neon,
        .shift16 = neon::shift16_neon,
        .unpack_v210 = neon::unpack_v210_neon,
        .unpack_y210 = neon::unpack_y210_neon,
    },
    scalar_kernels);

}  // namespace chromdn

#endif
