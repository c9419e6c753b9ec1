// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Frames written out by a thread of their own, so that the next frame is
// read and converted while one goes out: two buffers, one filled by the
// caller while the thread writes the other. Where no thread can be had,
// each frame is written when it is handed over.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "output.h"

namespace chromdn {

class frame_writer {
public:
    // Frames of at most `capacity` bytes into `sink`. Throws std::bad_alloc.
    frame_writer(output_sink& sink, size_t capacity);
    ~frame_writer();  // as close()
    frame_writer(const frame_writer&) = delete;
    frame_writer& operator=(const frame_writer&) = delete;

    // The buffer to fill with the next frame, once it is free; nullptr
    // once a write has failed.
    uint8_t* next_buffer();
    // Hands over the buffer next_buffer() gave, holding a frame of n bytes
    // from byte `from` of it on.
    void submit(size_t n, size_t from = 0);
    // Waits until every frame handed over is written (or a write failed)
    // and ends the thread; false when a write failed, with error() saying
    // why.
    bool close();
    int error() const { return err; }

private:
    void write_one(int k);
    void loop();

    struct aligned_free {
        void operator()(uint8_t* p) const;
    };
    output_sink& sink;
    std::unique_ptr<uint8_t[], aligned_free> bufs[2];
    size_t starts[2] = {0, 0}, lengths[2] = {0, 0};
    bool in_use[2] = {false, false};  // handed over, not yet written
    int filling = 0;                  // the buffer the caller fills next
    int queued = -1;                  // the buffer waiting for the thread
    bool stopping = false, failed = false;
    int err = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

}  // namespace chromdn
