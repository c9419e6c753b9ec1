// SPDX-License-Identifier: BSD-2-Clause
#include "ahead.h"

#include <system_error>

#include "platform.h"

namespace chromdn {

namespace {
constexpr size_t ahead_threshold = size_t{512} << 10;  // measured: see worth_it
}  // namespace

// Measured with bench/io_bench.py, 1080p, 11 rounds, medians, frame / field
// mode, ratio to copy_floor, without the thread -> with it:
//   ext4 0.40 / 0.42 -> 0.37 / 0.38     xfs 0.37 / 0.38 -> 0.34 / 0.35
//   btrfs 0.82 / 0.83 -> 0.66 / 0.70    tmpfs 0.75 / 0.70 -> 0.68 / 0.71
//   pipe 0.52 / 0.50 -> 0.47 / 0.49     720 x 576: 0.63 / 0.64 -> 0.57 / 0.59
//   cold ext4 (15 rounds) 0.65 / 0.63 -> 0.69 / 0.71 asking for the next
//   frame only, 0.57 / 0.57 with the one after it asked for too
// Held to one CPU (taskset), it costs: 0.66 / 0.67 -> 0.70 / 0.70 (tmpfs).
// At 352 x 288 (200 KB frames) it was even to 10 % worse.
bool map_ahead::worth_it(size_t bytes) {
    return platform::can_map_input() && bytes >= ahead_threshold && platform::cpus_available() > 1;
}

bool map_ahead::start(int file, size_t bytes, const uint8_t* done_with, const std::string& named,
                      const std::string& then) {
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
    name = named, after = then;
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
        const bool asked_already = name == asked_for;
        asked_for = after;
        hold.unlock();
        platform::unmap_input(old, bytes);
        // All of it asked for at once, so that the disk reads it in
        // parallel, unless the job before asked for it.
        if (!asked_already) platform::will_need(file, bytes);
        if (!platform::will_need_file(asked_for.c_str(), bytes)) asked_for.clear();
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
