// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The frame loop of the reference programs the benchmark sets beside
// chromdn. Their reads and writes are chromdn's: read_frame in steps, after
// each step the luma it completes, after the frame both chroma planes.
//   <program> <width> <height> <prefix> <outfile>
//
// A converter has `start_frame()`, `const uint8_t* step(from, valid, n)`
// (takes packed bytes [from, valid), returns n luma bytes to write) and
// `cb()`, `cr()` (the chroma planes to write at the end of the frame).

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "frame.h"

using namespace chromdn;

template <typename Converter>
int io_loop(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <width> <height> <prefix> <outfile>\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 1;
    frame_bufs b(w, h);
    Converter conv(w, h, b);
    for (int n = 0;; n++) {
        char num[16];
        std::snprintf(num, sizeof num, "%05d", n);
        const std::string name = std::string(argv[3]) + num + ".zfr";
        size_t done = 0;
        bool written = true;
        conv.start_frame();
        const auto step = [&](size_t valid) {
            while (done < valid) {  // in read steps, as chromdn goes
                const size_t end = valid - done > read_step ? done + read_step : valid;
                size_t bytes = 0;
                const uint8_t* luma = conv.step(done, end, bytes);
                written = written && write_bytes(out, luma, bytes);
                done = end;
            }
        };
        if (read_frame(name.c_str(), b.packed.data(), b.packed.size(), step) != read_result::ok) break;
        if (!written || !write_chroma(out, w, h, conv.cb(), conv.cr())) return 1;
    }
    return close(out) == 0 ? 0 : 1;
}
