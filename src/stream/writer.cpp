// SPDX-License-Identifier: BSD-2-Clause
#include "writer.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace chromdn {

namespace {
// Writes finished frames on a second thread, so the caller can fill one buffer while the other
// goes out. The caller takes next_buffer(), fills it and calls submit(), which passes its index to
// loop() through queued. The mutex guards that index and the in_use marks, and one condition
// variable announces changes to both sides.
constexpr std::align_val_t page{4096};
}

void frame_writer::aligned_free::operator()(uint8_t* p) const { ::operator delete[](p, page); }

frame_writer::frame_writer(output_sink& out, size_t capacity) : sink(out) {
    for (auto& b : bufs) b.reset(static_cast<uint8_t*>(::operator new[](capacity, page)));
    try {
        thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {  // no thread: frames are written as they are handed over
    }
}

frame_writer::~frame_writer() { close(); }

uint8_t* frame_writer::next_buffer() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return failed || !in_use[filling]; });
    return failed ? nullptr : bufs[filling].get();
}

void frame_writer::write_one(int k) {
    const bool ok = sink.write_frame(bufs[k].get() + starts[k], lengths[k]);
    // Saved before the lock is taken, since later calls may change errno.
    const int why = errno;
    std::lock_guard<std::mutex> hold(lock);
    in_use[k] = false;
    if (!ok && !failed) {
        failed = true;
        err = why;
    }
}

void frame_writer::submit(size_t n, size_t from) {
    const int k = filling;
    filling ^= 1;
    {
        std::unique_lock<std::mutex> hold(lock);
        starts[k] = from;
        lengths[k] = n;
        in_use[k] = true;
        if (thread.joinable()) {
            changed.wait(hold, [this] { return queued < 0; });  // the thread has taken the frame before
            queued = k;
            changed.notify_all();
            return;
        }
    }
    // Reached only without a thread, and after the lock is released: write_one() takes the same
    // mutex.
    write_one(k);
}

void frame_writer::loop() {
    for (;;) {
        int k;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [this] { return queued >= 0 || stopping; });
            // A queued frame is still taken once stopping is set, so close() loses nothing already
            // submitted unless a write failed.
            if (queued < 0) return;
            k = queued;
            queued = -1;
            changed.notify_all();
            if (failed) {  // nothing more goes out after a failed write
                in_use[k] = false;
                continue;
            }
        }
        write_one(k);
        changed.notify_all();
    }
}

bool frame_writer::close() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
    // The thread has ended by now, so no lock is needed; a second close() skips the join.
    return !failed;
}

}  // namespace chromdn
