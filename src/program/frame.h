// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "unpack.h"

namespace chromdn {

// The largest picture converted: W*H at most 16384 * 16384 samples.
constexpr int64_t max_samples = int64_t{16384} * 16384;

// Byte counts of one frame in each form, from the luma width w and height
// h (both 0 or more, w*h at most max_samples).
struct frame_sizes {
    size_t packed;     // packed 4:2:2 frame file: 2*w*h
    size_t luma;       // w*h
    size_t cb422;      // Cb before decimation: every fourth packed byte, ceil(w*h/2)
    size_t cr422;      // Cr before decimation: floor(w*h/2)
    size_t chroma420;  // each chroma plane after decimation: (w/2)*(h/2)
};
frame_sizes sizes_of(int w, int h);

// The run's buffers: sized for w x h once, all zero at first, reused for
// every frame. Each read step is unpacked and filtered at once, and when a
// whole chroma plane is larger than the rows in use at a time, cb422 and
// cr422 hold `ring` rows of w/2 samples (a power of two), plane row r at
// row r % ring (ring 0: the whole plane). Luma goes straight to the output.
// cb_pairs and cr_pairs are the filters' room for pairs of rows in frame
// mode (chroma.h: pair_room), kept through a frame's read steps.
struct frame_bufs {
    std::vector<uint8_t> packed, cb422, cr422, cb420, cr420, cb_pairs, cr_pairs;
    int ring = 0;
    frame_bufs(int w, int h);  // throws std::bad_alloc
};

enum class read_result { ok, cannot_open, cannot_read };

// Reads up to n bytes of the frame file `name` into packed, in steps of
// read_step bytes so that each step can be used while it is still in the
// cache. After each step, `progress(valid)` says that the first `valid`
// bytes of packed hold the frame (a multiple of 4, or n at the last call).
// A shorter file leaves the rest of packed as it was, and that rest counts
// as part of the frame. A directory counts as a file that cannot be opened.
constexpr size_t read_step = size_t{256} * 1024;
read_result read_frame(const char* name, uint8_t* packed, size_t n,
                       const std::function<void(size_t valid)>& progress = {});

// A file's size and its change and modification times, as fstat gives
// them. Whatever changes its bytes or its size (a write, a truncate) sets
// its change time anew, to a time no earlier than the last it showed; on
// file systems with fine-grained change times (Linux's ext4, xfs, btrfs
// and tmpfs since 6.13), always to a later one once that was looked at, so
// that two equal stamps mean that nothing wrote to the file in between.
struct file_stamp {
    uint64_t size;
    int64_t changed_s, changed_ns, modified_s, modified_ns;
    bool operator==(const file_stamp&) const = default;
};
// The stamp of the file open as fd now; false when fstat fails.
bool stamp_of(int fd, file_stamp& stamp);

// A frame file opened for reading. `missing` is the end of a sequence: no
// file of that name (or a path through something that is not a folder), or
// a folder; `failed` is any other reason it cannot be opened.
struct frame_file {
    enum { ok, missing, failed } state;
    int fd;             // open when ok
    uint64_t dev, ino;  // which file it is, when ok
    bool regular;       // a regular file, when ok
    file_stamp stamp;   // as it was when it was opened
};
frame_file open_frame(const char* name);

// read_frame for a frame already opened; closes fd. Never cannot_open.
// When the file ends at got < n bytes, rest(got) is called (if given)
// before the rest of packed is taken as the frame's: it may put the bytes
// the rest must hold there, and false from it makes a read error. With
// `unchanged`, a file that another process wrote to or cut while it was
// read is a read error too (its stamp before and after): read() racing a
// cut can return zeros past the file's new end, which it never held.
read_result read_open_frame(int fd, uint8_t* packed, size_t n, const std::function<void(size_t valid)>& progress,
                            const std::function<bool(size_t got)>& rest = {}, bool unchanged = false);

// Splits a packed frame by byte position over the whole frame: odd bytes
// to luma, bytes at 0, 4, 8, ... to cb, bytes at 2, 6, 10, ... to cr.
void unpack_frame(const uint8_t* packed, int w, int h, uint8_t* luma, uint8_t* cb, uint8_t* cr);

// Writes n bytes to the file open as fd; false when a write fails.
bool write_bytes(int fd, const uint8_t* data, size_t n);

// Appends the two 4:2:0 chroma planes of a frame, Cb then Cr, to the file
// open as fd; its luma goes before them, written as it is unpacked. False
// when a write fails.
bool write_chroma(int fd, int w, int h, const uint8_t* cb, const uint8_t* cr);

}  // namespace chromdn
