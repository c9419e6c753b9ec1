// SPDX-License-Identifier: BSD-2-Clause
// A converter built on libyuv's UYVYToI420 (chroma from a two-row average)
// with chromdn's reads and writes: after each read step it converts the
// pairs of lines the step completes and writes their luma.
#include <libyuv/convert.h>

#include <vector>

#include "io_loop.h"

struct two_row {
    int w, h;
    frame_bufs& b;
    std::vector<uint8_t> luma;
    int rows = 0;  // lines converted in this frame
    two_row(int width, int height, frame_bufs& bufs)
        : w(width), h(height), b(bufs), luma(read_step / 2 + 4 * static_cast<size_t>(width)) {}
    void start_frame() { rows = 0; }
    const uint8_t* step(size_t, size_t valid, size_t& n) {
        const size_t line = 2 * static_cast<size_t>(w);
        int upto = valid == b.packed.size() ? h : static_cast<int>(valid / line) & ~1;
        const int cw = w / 2;
        libyuv::UYVYToI420(b.packed.data() + rows * line, static_cast<int>(line), luma.data(), w,
                           b.cb420.data() + static_cast<size_t>(rows / 2) * cw, cw,
                           b.cr420.data() + static_cast<size_t>(rows / 2) * cw, cw, w, upto - rows);
        n = static_cast<size_t>(upto - rows) * w;
        rows = upto;
        return luma.data();
    }
    const uint8_t* cb() const { return b.cb420.data(); }
    const uint8_t* cr() const { return b.cr420.data(); }
};

int main(int argc, char** argv) { return io_loop<two_row>(argc, argv); }
