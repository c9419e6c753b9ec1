// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// A cheap look, on luma, for the comb of two fields in frames about to be
// converted as whole pictures. Where the picture moves between frames, the
// two fields of an interlaced frame were taken at different moments, so a
// row there is like the rows two above and below it (its own field) and
// unlike the rows next to it (the other field), all along the part that
// moved. Progressive pictures, and still parts of interlaced ones, do not
// show it; fine detail one line high, the one progressive picture that
// does, shows it where it stands still too, which is why only samples
// that moved count.
//
// The watch looks at the first frames that move (a few, within the first
// seconds) and gives one verdict: combed or not.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chromdn {

// A luma plane: rows of `width` samples, `stride` bytes apart, each sample
// one byte (8-bit) or two, little-endian, holding `bits` bits (10 or 12).
struct luma_plane {
    const uint8_t* data;
    ptrdiff_t stride;
    int width, height;
    int bytes_per_sample;  // 1 or 2
    int bits;              // 8 for one byte a sample
};

class comb_watch {
public:
    // Frames that move before the verdict, at most; the first frames
    // looked at, at most (a still or black start ends the watch there).
    static constexpr int moving_frames = 5;
    static constexpr int most_frames = 50;

    // For frames of this size; throws std::bad_alloc.
    comb_watch(int width, int height);

    enum class verdict { looking, combed, not_combed };
    // Looks at the next frame. Returns combed once, for the frame that
    // decides it, and looking or not_combed otherwise.
    verdict look(const luma_plane& y);
    bool done() const { return decided; }

    // What the frames seen so far showed.
    struct counts {
        int frames = 0;         // frames looked at
        int moving = 0;         // of them, frames that moved enough to judge
        int combed = 0;         // of those, frames that showed the comb
        long long samples = 0;  // samples of the last frame that moved, and of them
        long long combed_samples = 0;  // those that showed the comb
    };
    const counts& seen() const { return tally; }

private:
    int width, height;
    int step_x, step_y;          // the grid of samples looked at
    std::vector<uint16_t> last;  // the previous frame's samples on that grid
    counts tally;
    bool decided = false;
};

}  // namespace chromdn
