// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The layouts of the frames that come in and go out, from the library's
// format table: where the planes of a frame lie.

#include <cstddef>
#include <cstdint>

#include <chromdn.h>

namespace chromdn {

// A frame of one format and size, its planes back to back with tight rows,
// in the order of chromdn_picture's planes.
struct frame_layout {
    int format = 0, width = 0, height = 0;
    int planes = 0;
    int stride[3] = {0, 0, 0};
    size_t offset[3] = {0, 0, 0};  // of each plane from the frame's first byte
    size_t bytes = 0;              // the whole frame
    size_t align = 1;              // where the frame must start: 2 for planes of 16-bit words

    // Lays out a width x height frame of `format`; returns the library's
    // result code: 0, or why the format cannot lay out that size.
    int lay_out(int format, int width, int height);

    // The picture of the frame at `frame`.
    chromdn_picture at(const uint8_t* frame) const;
};

// Converts the frame at src (laid out as `in`) into dst (as `out`) in
// `mode` (a chromdn_mode); the library's result code.
int convert_frame(const frame_layout& in, const uint8_t* src, const frame_layout& out, uint8_t* dst, int mode);

}  // namespace chromdn
