// SPDX-License-Identifier: BSD-2-Clause
#include "layout.h"

namespace chromdn {

int frame_layout::lay_out(int f, int w, int h) {
    *this = {};
    const chromdn_format_info* info = chromdn_format_describe(f);
    if (!info) return CHROMDN_EFORMAT;
    for (int p = 0; p < info->planes; p++) {
        int row_bytes = 0, rows = 0;
        if (const int e = chromdn_plane_size(f, w, h, p, &row_bytes, &rows)) return e;
        stride[p] = row_bytes;
        offset[p] = bytes;
        bytes += static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
    }
    format = f;
    width = w;
    height = h;
    planes = info->planes;
    align = info->bits > 8 ? 2 : 1;  // wider samples sit in 16-bit words
    return CHROMDN_OK;
}

chromdn_picture frame_layout::at(const uint8_t* frame) const {
    chromdn_picture pic{format, width, height, {nullptr, nullptr, nullptr}, {0, 0, 0}};
    for (int p = 0; p < planes; p++) {
        pic.data[p] = const_cast<uint8_t*>(frame) + offset[p];  // a source's planes are only read
        pic.stride[p] = stride[p];
    }
    return pic;
}

int convert_frame(const frame_layout& in, const uint8_t* src, const frame_layout& out, uint8_t* dst, int mode) {
    const chromdn_picture s = in.at(src), d = out.at(dst);
    return chromdn_convert(&s, &d, mode);
}

}  // namespace chromdn
