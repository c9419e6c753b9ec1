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

struct format_def {
    chromdn_format_info info;  // what chromdn_format_describe gives
    int id;                    // the chromdn_format
    layout kind;
    bool luma_first;  // packed: Y Cb Y Cr (else Cb Y Cr Y)
    int sample_bytes; // 1, or 2 for 16-bit little-endian words (info.shift: the bits below a sample)
    const char* aliases[2];  // the peers' names for it, for chromdn_format_by_name

    constexpr bool source() const { return info.vertical_subsampling == 1; }
    constexpr bool words() const { return sample_bytes == 2 && kind != layout::v210; }  // planes of 16-bit words
};

// The row of a format, or nullptr.
const format_def* format_of(int id);

// Chroma columns of a width-w picture: ceil(w/2).
constexpr int chroma_width(int w) { return w / 2 + w % 2; }

// The least stride and the rows of plane p (below f.info.planes) of a
// w x h picture (0 <= w, h <= CHROMDN_MAX_SIZE): every value fits an int.
void plane_geometry(const format_def& f, int w, int h, int p, int& row_bytes, int& rows);

}  // namespace chromdn
