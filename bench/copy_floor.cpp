// SPDX-License-Identifier: BSD-2-Clause
// The floor for chromdn's wall time: chromdn's reads and writes with no
// conversion. The luma it writes is the packed bytes just read, the chroma
// the start of the packed frame.
#include "io_loop.h"

struct copy_only {
    frame_bufs& b;
    copy_only(int, int, frame_bufs& bufs) : b(bufs) {}
    void start_frame() {}
    const uint8_t* step(size_t from, size_t valid, size_t& n) {
        n = valid / 2 - from / 2;
        return b.packed.data() + from;
    }
    const uint8_t* cb() const { return b.packed.data(); }
    const uint8_t* cr() const { return b.packed.data(); }
};

int main(int argc, char** argv) { return io_loop<copy_only>(argc, argv); }
