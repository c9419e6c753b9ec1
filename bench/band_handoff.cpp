// SPDX-License-Identifier: BSD-2-Clause
// What bands on several threads cost where a pipeline hands frames from
// thread to thread, as a GStreamer source and the element do: each frame
// is converted in bands, one a thread (the calling thread's the last),
// with the other threads waiting spinning, so that no wake-up is counted.
// Its source, by --source:
//   copied  the calling thread first writes it (a copy from one of 8
//           others, as a file source's read() does, always into the same
//           buffer; the default)
//   cached  one picture, written once, read again and again
//   memory  16 pictures in turn, written once (64 MiB at 1080p: from
//           memory, as frames a capture card has written there)
// Printed for each thread count: the medians of the copy and of the
// conversion, in microseconds. The copy is where threads cost: the lines
// other threads read must be taken back from their caches before they
// are written again.
//   band_handoff [--size WxH] [--frames N] [--threads 1,2,4] [--source copied|cached|memory]
#include <chromdn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(int w, int h, int frames, int threads, const std::string& source) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t packed = static_cast<size_t>(4) * cw * h;
    const bool copied = source == "copied";
    std::vector<std::vector<uint8_t>> store(source == "memory" ? 16 : 8, std::vector<uint8_t>(packed));
    for (size_t k = 0; k < store.size(); k++)
        for (size_t i = 0; i < packed; i++) store[k][i] = static_cast<uint8_t>(i * 31 + k * 7);
    std::vector<uint8_t> copy_to(store[0]);
    const uint8_t* src = copy_to.data();
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    uint8_t *y = dst.data(), *u = y + static_cast<size_t>(w) * h, *v = u + static_cast<size_t>(cw) * ch;
    const auto band = [&](int b) {
        const int first = static_cast<int>(static_cast<long long>(ch) * b / threads) & ~3;
        const int end = b + 1 == threads ? ch : static_cast<int>(static_cast<long long>(ch) * (b + 1) / threads) & ~3;
        if (chromdn_uyvy_to_i420_rows(src, 4 * cw, y, w, u, cw, v, cw, w, h, 0, first, end - first) != 0)
            std::abort();
    };
    std::atomic<int> frame{0}, left{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int k = 0; k + 1 < threads; k++)
        workers.emplace_back([&, k] {
            for (int seen = 0; !stop.load();) {
                if (frame.load() == seen) continue;
                seen = frame.load();
                band(k);
                left--;
            }
        });
    std::vector<double> copy, convert;
    for (int n = 0; n < frames; n++) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<uint8_t>& next = store[static_cast<size_t>(n) % store.size()];
        if (copied) std::memcpy(copy_to.data(), next.data(), packed);
        if (source == "memory") src = next.data();
        const auto t1 = std::chrono::steady_clock::now();
        left = threads - 1;
        frame++;
        band(threads - 1);
        while (left.load() > 0) {
        }
        const auto t2 = std::chrono::steady_clock::now();
        copy.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        convert.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    std::printf("  %2d threads: copy %7.1f us, conversion %7.1f us, both %7.1f us\n", threads, median(copy),
                median(convert), median(copy) + median(convert));
}

}  // namespace

int main(int argc, char** argv) {
    int w = 1920, h = 1080, frames = 400;
    std::string source = "copied";
    std::string threads = "1,2,4";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--size" && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) continue;
        if (a == "--frames" && (frames = std::atoi(argv[i + 1])) > 0) continue;
        if (a == "--threads") {
            threads = argv[i + 1];
            continue;
        }
        if (a == "--source" && (std::string(argv[i + 1]) == "copied" || std::string(argv[i + 1]) == "cached" ||
                                std::string(argv[i + 1]) == "memory")) {
            source = argv[i + 1];
            continue;
        }
        argc = 0;  // the usage
        break;
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: band_handoff [--size WxH] [--frames N] [--threads 1,2,4] [--source copied|cached|memory]\n");
        return 2;
    }
    std::printf("%d x %d UYVY -> I420, frame mode, %d frames, the source %s\n", w, h, frames,
                source == "copied"   ? "written by the calling thread before each frame"
                : source == "cached" ? "written once, in the cache"
                                     : "from memory, 16 pictures in turn");
    for (size_t at = 0; at < threads.size();) {
        const size_t end = std::min(threads.find(',', at), threads.size());
        const int n = std::atoi(threads.substr(at, end - at).c_str());
        if (n >= 1 && n <= 64) run(w, h, frames, n, source);
        at = end + 1;
    }
    return 0;
}
