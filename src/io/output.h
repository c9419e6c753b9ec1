// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The output stream of a run. Into a regular file, the output is written
// as its file system is best written (platform::tuning_for: pieces as they
// come or gathered into 1 MiB writes, each frame's range reserved first or
// not), and a run that fails or is interrupted is cut back to the frames
// whole in it. Into anything that cannot be cut back (a pipe, a socket, a
// device), a frame is gathered whole and leaves only once it is complete,
// in one write, so that only whole frames ever go out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform.h"

namespace chromdn {

class output_sink {
public:
    static constexpr size_t pipe_buffer = size_t{1} << 20;  // asked for a pipe

    // Takes over the open descriptor fd, for frames of at most
    // max_frame_bytes bytes; room() offers up to max_room bytes. Throws
    // std::bad_alloc.
    output_sink(int fd, uint64_t max_frame_bytes, size_t max_room);
    ~output_sink();  // abandons a stream not finished
    output_sink(const output_sink&) = delete;
    output_sink& operator=(const output_sink&) = delete;

    // Starts the next frame, of `bytes` bytes (a stream's header may be
    // its first such unit); false when the disk has no room for it.
    bool begin_frame(uint64_t bytes);
    // Where the next max_room bytes of the stream may be put, to be taken
    // with commit(n).
    uint8_t* room() { return buf.get() + fill; }
    bool commit(size_t n);                      // false when a write failed
    bool put(const uint8_t* data, size_t n);   // copies; false when a write failed
    // Ends a frame: a gathered one is written now; false when that failed.
    bool end_frame();
    // Takes back what was put of the frame begun, so that it can be put
    // again from its start: gathered bytes are dropped, and a regular file
    // is cut back to the frames before it (nothing of an unfinished frame
    // has left for a stream). False when that fails, or the disk has no
    // room for the frame again.
    bool restart_frame();

    // Writes a whole frame of n bytes straight from `data`, with nothing
    // gathered before it; false (errno telling why) when the disk has no
    // room for it or a write failed.
    bool write_frame(const uint8_t* data, size_t n);

    // Writes the rest and closes the file; false when that failed (the file
    // is then cut back as by abandon()).
    bool finish();
    // Ends a failed run: whole frames still gathered are written, and a
    // regular file is cut back to the frames that are whole in it.
    void abandon();

private:
    void frame_done();         // the frame begun is whole in the stream
    bool write_out(size_t n);  // the first n gathered bytes
    bool write_all(const uint8_t* data, size_t n);
    void cut_back();
    bool close_fd();

    struct aligned_free {
        void operator()(uint8_t* p) const;
    };
    int fd;
    platform::file_kind kind;
    bool gather;  // whole frames gathered before they go out
    platform::file_tuning tuning{};  // of a regular file
    // frames of a batch at most: a batch of tiny frames goes out before
    // their list grows long
    static constexpr size_t max_batched_frames = 64;
    std::vector<uint64_t> ends;      // ends of the frames gathered into the batch, in the stream
    size_t capacity;
    std::unique_ptr<uint8_t[], aligned_free> buf;
    size_t fill = 0;        // bytes gathered, not yet written
    uint64_t base = 0;      // where the stream starts in a regular file (after what it held before)
    uint64_t written = 0;   // bytes of the stream in the file
    uint64_t frame = 0;     // bytes of the frame begun
    uint64_t whole = 0;     // bytes of the frames ended (written or gathered)
    uint64_t durable = 0;   // bytes of the frames whole in a regular file
    std::optional<platform::signal_guard> guard;
};

}  // namespace chromdn
