// SPDX-License-Identifier: BSD-2-Clause
#include "output.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unistd.h>

namespace chromdn {

namespace {
constexpr std::align_val_t page{4096};
}

void output_sink::aligned_free::operator()(uint8_t* p) const { ::operator delete[](p, page); }

output_sink::output_sink(int out, uint64_t max_frame_bytes, size_t max_room)
    : fd(out), kind(platform::kind_of(out)) {
    gather = kind != platform::file_kind::regular;
    if (!gather) {
        tuning = platform::tuning_for(fd);
        ends.reserve(max_batched_frames);
    }
    capacity = (gather ? static_cast<size_t>(max_frame_bytes) : tuning.batch) + max_room;
    if (capacity) buf.reset(static_cast<uint8_t*>(::operator new[](capacity, page)));
    if (kind == platform::file_kind::pipe) platform::grow_pipe(fd, pipe_buffer);
    guard.emplace(fd, !gather);
    if (!gather) {
        base = platform::write_position(fd);
        platform::signal_guard::keep(base);
    }
}

output_sink::~output_sink() {
    if (fd >= 0) abandon();
}

bool output_sink::begin_frame(uint64_t bytes) {
    frame = bytes;
    return gather || !tuning.reserve || platform::reserve(fd, base + whole, bytes);
}

bool output_sink::commit(size_t n) {
    fill += n;
    return gather || fill < tuning.batch || write_out(fill);
}

bool output_sink::put(const uint8_t* data, size_t n) {
    if (n == 0) return true;  // an empty picture's planes: nothing, perhaps at no address
    if (gather || fill + n <= tuning.batch) {  // a gathered frame always fits: capacity holds one
        std::memcpy(buf.get() + fill, data, n);
        fill += n;
        return gather || fill < tuning.batch || write_out(fill);
    }
    return write_out(fill) && write_all(data, n);
}

void output_sink::frame_done() {
    whole += frame;
    frame = 0;
    if (gather) return;
    if (written >= whole) {
        durable = whole;
        ends.clear();
    } else {
        ends.push_back(whole);  // gathered into a batch, not yet in the file
    }
    // A frame in the file stays there if the run is cut short.
    if (guard) platform::signal_guard::keep(base + durable);
}

bool output_sink::end_frame() {
    frame_done();
    // A batch goes out once it holds enough, or many small frames.
    if (!gather) return ends.size() < max_batched_frames || write_out(fill);
    platform::signal_guard::frame_write_begins();
    const bool ok = write_out(fill);
    platform::signal_guard::frame_write_ends();
    return ok;
}

bool output_sink::restart_frame() {
    if (written > whole) {  // some of it is in the file already
        if (!platform::cut(fd, base + whole) || !platform::seek(fd, base + whole)) return false;
        written = whole;
    }
    fill = static_cast<size_t>(whole - written);
    return begin_frame(frame);
}

bool output_sink::write_frame(const uint8_t* data, size_t n) {
    if (!begin_frame(n)) return false;
    if (gather) platform::signal_guard::frame_write_begins();
    const bool ok = write_all(data, n);
    if (gather) platform::signal_guard::frame_write_ends();
    if (ok) frame_done();
    return ok;
}

bool output_sink::write_out(size_t n) {
    if (n == 0) return true;  // nothing gathered (frames written straight from the caller's memory)
    const uint64_t before = written;
    const bool ok = write_all(buf.get(), n);
    const auto done = static_cast<size_t>(written - before);
    std::memmove(buf.get(), buf.get() + done, fill - done);
    fill -= done;
    return ok;
}

bool output_sink::write_all(const uint8_t* data, size_t n) {
    const size_t done = platform::write_all(fd, data, n);
    written += done;
    if (!gather && !ends.empty()) {  // the batched frames now whole in the file
        size_t k = 0;
        while (k < ends.size() && ends[k] <= written) durable = ends[k++];
        ends.erase(ends.begin(), ends.begin() + static_cast<ptrdiff_t>(k));
        if (guard) platform::signal_guard::keep(base + durable);
    }
    return done == n;
}

void output_sink::cut_back() {
    if (kind != platform::file_kind::regular) return;  // a pipe cannot take bytes back
    platform::cut(fd, base + durable);
}

bool output_sink::close_fd() {
    guard.reset();
    const int r = close(fd);
    fd = -1;
    return r == 0;
}

bool output_sink::finish() {
    const bool ok = write_out(fill);
    if (!ok) cut_back();
    return close_fd() && ok;
}

void output_sink::abandon() {
    if (whole > written) write_out(static_cast<size_t>(std::min<uint64_t>(fill, whole - written)));
    cut_back();
    close_fd();
}

}  // namespace chromdn
