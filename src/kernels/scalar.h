// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The scalar level: the reference kernels (scalar.cpp), which every level
// matches byte for byte and the higher levels fall back on, and its table.

#include "kernels.h"

namespace chromdn {

// Saturation table: clip_tab[i] is i limited to 0..255, for every i in
// -384..639. It points 384 bytes into its storage, so negative indices
// work. Built by the compiler: nothing to set up, safe from any thread.
struct clip_storage {
    uint8_t v[1024];
};
constexpr clip_storage make_clip_storage() {
    clip_storage s{};
    for (int i = -384; i < 640; i++) s.v[i + 384] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    return s;
}
inline constexpr clip_storage clip_bytes = make_clip_storage();
inline constexpr const uint8_t* clip_tab = clip_bytes.v + 384;

kernel_of<filter_fn> filter_row_c;
kernel_of<unpack_fn> unpack_c;
kernel_of<filter16_fn> filter16_row_c;
kernel_of<unpack_yuy2_fn> unpack_yuy2_c;
kernel_of<split_fn> split_c;
kernel_of<merge_fn> merge_c;
kernel_of<split16_fn> split16_c;
kernel_of<merge16_fn> merge16_c;
kernel_of<shift16_fn> shift16_c;
kernel_of<unpack_v210_fn> unpack_v210_c;
kernel_of<unpack_y210_fn> unpack_y210_c;
template <filter_kind K>
void filter2_row_c(const uint8_t* const rows[14], uint8_t* dst0, uint8_t* dst1, size_t n);
template <filter_kind K>
void filter2_16_row_c(const uint16_t* const rows[14], uint16_t* dst0, uint16_t* dst1, size_t n, unsigned max);
template <filter_kind K>
void filter2_16_merge_row_c(const uint16_t* const a[14], const uint16_t* const b[14], uint16_t* dst0, uint16_t* dst1,
                            size_t n, unsigned max, int shift);

// Complete by itself: every entry, the two-row filters as two rows (and
// their merging forms as those rows merged), and no pair filter.
inline constexpr kernel_table scalar_kernels = {
    .filter = {filter_row_c, filter_row_c, filter_row_c},
    .unpack = unpack_c,
    .filter16 = {filter16_row_c, filter16_row_c, filter16_row_c},
    .unpack_yuy2 = unpack_yuy2_c,
    .split = split_c,
    .merge = merge_c,
    .split16 = split16_c,
    .merge16 = merge16_c,
    .shift16 = shift16_c,
    .unpack_v210 = unpack_v210_c,
    .unpack_y210 = unpack_y210_c,
    .filter2 = {filter2_row_c<frame_kind>, filter2_row_c<top_kind>, filter2_row_c<bottom_kind>},
    .filter2_16 = {filter2_16_row_c<frame_kind>, filter2_16_row_c<top_kind>, filter2_16_row_c<bottom_kind>},
    .filter2_16_merge = {filter2_16_merge_row_c<frame_kind>, filter2_16_merge_row_c<top_kind>,
                         filter2_16_merge_row_c<bottom_kind>},
};

}  // namespace chromdn
