// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The layouts of the frames that come in and go out, all from the
// library's format table: the names --layout and --out-layout take, the
// 4:2:0 layout a 4:2:2 one becomes, and where the planes of a frame lie.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <chromdn.h>

namespace chromdn {

// The format `name` names for `option` (the library's names and the
// peers', any case): a 4:2:2 one when `source`, else a 4:2:0 one. Returns
// "" or what is wrong with the name.
std::string format_named(std::string_view name, const char* option, bool source, int& format);

// The planar 4:2:0 format of a 4:2:2 format's depth (I420, I420_10, ...).
int planar_result(int source);

// "" when `result` (named for `option`) keeps the depth of `source`, or
// what is wrong.
std::string result_fits(int source, int result, const char* option);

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

class band_workers;

// Converts the frame at src (laid out as `in`) into dst (as `out`) in
// `mode` (a chromdn_mode, of a whole frame), in bands on the workers'
// threads; the library's result code.
int convert_frame(const frame_layout& in, const uint8_t* src, const frame_layout& out, uint8_t* dst, int mode,
                  band_workers& bands);

}  // namespace chromdn
