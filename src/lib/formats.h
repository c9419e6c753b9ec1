// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The layouts the library takes: one row per format, which the conversion
// pass and the plane sizes read. What a format is lives here alone.

#include <chromdn.h>

#include <cstddef>
#include <cstdint>

namespace chromdn {

// How a format's samples are laid out in its planes.
enum class layout : uint8_t {
    packed,       // one plane of groups: Cb Y Cr Y (UYVY), or Y Cb Y Cr (YUY2, Y210)
    planar,       // Y, Cb, Cr
    semi_planar,  // Y, then Cb and Cr interleaved
    v210,         // one plane of 16-byte blocks of six pixels
};

// How a plane's rows are made: blocks of `pixels` pixels (of the picture's
// width: two for a chroma plane, whose samples each go with two pixels)
// of `bytes` bytes each, the last block whole however few pixels are left.
struct plane_blocks {
    int pixels;
    int bytes;
};

struct format_def {
    chromdn_format_info info;  // what chromdn_format_describe gives
    int id;                    // the chromdn_format
    layout kind;
    bool luma_first;  // packed: Y Cb Y Cr (else Cb Y Cr Y)
    int sample_bytes; // 1, or 2 for 16-bit little-endian words (info.shift: the bits below a sample)
    int width_step;   // the widths it can lay out are multiples of this
    plane_blocks blocks[3];  // each plane's, below info.planes
    int row_align;    // a row's bytes are a multiple of this (v210: 128, as the format has it)
    const char* aliases[2];  // the peers' names for it, for chromdn_format_by_name

    constexpr bool source() const { return info.vertical_subsampling == 1; }
    constexpr bool words() const { return sample_bytes == 2 && kind != layout::v210; }  // planes of 16-bit words
    // The bytes from a row's start to the block of pixel x (a block's first).
    constexpr size_t block_offset(int p, size_t x) const {
        return x / static_cast<size_t>(blocks[p].pixels) * static_cast<size_t>(blocks[p].bytes);
    }
};

// The row of a format, or nullptr.
const format_def* format_of(int id);

// Chroma columns of a width-w picture: ceil(w/2).
constexpr int chroma_width(int w) { return w / 2 + w % 2; }

// The least stride and the rows of plane p (below f.info.planes) of a
// w x h picture (0 <= w, h <= CHROMDN_MAX_SIZE): every value fits an int.
void plane_geometry(const format_def& f, int w, int h, int p, int& row_bytes, int& rows);

// Whether a format lays out pictures of width w.
constexpr bool lays_out(const format_def& f, int w) { return w % f.width_step == 0; }

}  // namespace chromdn
