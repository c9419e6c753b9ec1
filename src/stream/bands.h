// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// A frame's output rows converted in bands on several threads: workers
// started once and kept for the whole run (starting a thread can cost more
// than converting a frame), the calling thread converting bands beside
// them. The bands are the library's _rows calls, whose bytes are the whole
// picture's whatever the split.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace chromdn {

class band_workers {
public:
    // Work for `threads` threads: threads - 1 workers beside the caller
    // (fewer where the system gives no more; none for 1).
    explicit band_workers(int threads);
    ~band_workers();
    band_workers(const band_workers&) = delete;
    band_workers& operator=(const band_workers&) = delete;

    // The threads that convert a frame, the caller's included.
    int threads() const { return static_cast<int>(workers.size()) + 1; }

    // Output rows 0 .. rows - 1: band(first, count) for each band, on this
    // thread and the workers; returns once all are done, with the first
    // band's failure (a library result code) or 0.
    int run(int rows, const std::function<int(int, int)>& band);

private:
    struct job;
    void serve();

    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable work;
    std::shared_ptr<job> current;  // the newest job; workers take each once
    unsigned long long jobs = 0;   // jobs handed out so far
    bool stopping = false;
};

// The number of threads `--threads N` asks for: N, or for 0 one per
// processor this process may run on.
int threads_for(int asked);

}  // namespace chromdn
