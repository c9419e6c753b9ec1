// SPDX-License-Identifier: BSD-2-Clause
#include "ahead.h"

#include <system_error>

#include "platform.h"

namespace chromdn {

namespace {
constexpr size_t ahead_threshold = size_t{512} << 10;  // measured: see worth_it
}  // namespace

// Measured (bench/io_bench.py, 1080p, tmpfs, medians of alternating rounds,
// ratio to the yardstick, frame / field): with a CPU of its own the thread
// takes 0.66 / 0.65 to 0.63 / 0.65 warm and 0.69 / 0.68 to 0.62 / 0.60 on a cold ext4;
// pinned to one CPU it costs 5 % (0.66 to 0.70). At 720 x 576 it still
// gains 1-3 %; at 352 x 288 it is even to 10 % worse.
bool map_ahead::worth_it(size_t bytes) {
    return platform::can_map_input() && bytes >= ahead_threshold && platform::cpus_available() > 1;
}

bool map_ahead::start(int file, size_t bytes, const uint8_t* done_with) {
    if (!worker.joinable()) {
        try {
            const platform::signals_held held;  // the process's signals stay with its main thread
            worker = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    const std::lock_guard<std::mutex> hold(lock);
    fd = file, len = bytes, unmap = done_with, map = nullptr, asked = true, done = false;
    changed.notify_all();
    return true;
}

const uint8_t* map_ahead::take() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return done || !asked; });
    const uint8_t* got = done ? map : nullptr;
    asked = done = false, map = nullptr;
    return got;
}

void map_ahead::drop() {
    const size_t bytes = len;
    platform::unmap_input(take(), bytes);
}

void map_ahead::loop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return stop || (asked && !done); });
        if (stop) return;
        const int file = fd;
        const size_t bytes = len;
        const uint8_t* old = unmap;
        unmap = nullptr;
        hold.unlock();
        platform::unmap_input(old, bytes);
        platform::will_need(file, bytes);  // all of it asked for at once: the disk reads it in parallel
        const uint8_t* got = platform::map_input(file, bytes, true);
        hold.lock();
        map = got, done = true;
        changed.notify_all();
    }
}

map_ahead::~map_ahead() {
    if (!worker.joinable()) return;
    drop();
    {
        const std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    worker.join();
}

}  // namespace chromdn
