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
void unpack_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
void unpack_yuy2_neon(const uint8_t* src, size_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
void split_neon(const uint8_t* src, size_t n, uint8_t* a, uint8_t* b);
void merge_neon(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* dst);
void split16_neon(const uint16_t* src, size_t n, uint16_t* a, uint16_t* b, int shift);
void merge16_neon(const uint16_t* a, const uint16_t* b, size_t n, uint16_t* dst, int shift);
void shift16_neon(const uint16_t* src, size_t n, uint16_t* dst, int right, int left);
void unpack_v210_neon(const uint8_t* src, size_t pixels, uint16_t* y, uint16_t* cb, uint16_t* cr);
void unpack_y210_neon(const uint16_t* src, size_t groups, uint16_t* y, uint16_t* cb, uint16_t* cr, int shift);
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
