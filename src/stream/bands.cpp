// SPDX-License-Identifier: BSD-2-Clause
#include "bands.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform.h"

namespace chromdn {

// One frame's bands, claimed one at a time by whichever thread comes to
// them first: the workers wake some tens of microseconds after the caller
// starts, which meanwhile takes the bands they have not reached.
struct band_workers::job {
    const std::function<int(int, int)>* band = nullptr;
    int rows = 0, bands = 0;
    std::atomic<int> next{0}, left{0};
    std::vector<int> rc;
    std::mutex m;
    std::condition_variable finished;

    // Band i's first row: bands split the rows evenly, on multiples of 4
    // (field mode goes through its rows in groups of four).
    int start(int i) const {
        if (i >= bands) return rows;
        return static_cast<int>(static_cast<long long>(rows) * i / bands) & ~3;
    }
    void drain() {
        for (int i; (i = next.fetch_add(1)) < bands;) {
            rc[static_cast<size_t>(i)] = (*band)(start(i), start(i + 1) - start(i));
            if (left.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> hold(m);
                finished.notify_all();
            }
        }
    }
};

band_workers::band_workers(int threads) {
    const platform::signals_held held;  // the process's signals stay with its main thread
    for (int k = 1; k < threads; k++) {
        try {
            workers.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {  // no more threads: the bands go to those there are
            break;
        }
    }
}

band_workers::~band_workers() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
}

void band_workers::serve() {
    unsigned long long seen = 0;
    for (;;) {
        std::shared_ptr<job> j;
        {
            std::unique_lock<std::mutex> hold(lock);
            work.wait(hold, [&] { return stopping || jobs != seen; });
            if (stopping) return;
            seen = jobs;
            j = current;
        }
        j->drain();
    }
}

int band_workers::run(int rows, const std::function<int(int, int)>& band) {
    const int n = std::min(threads(), std::max(1, rows / 4));
    if (n == 1) return band(0, rows);
    auto j = std::make_shared<job>();
    j->band = &band;
    j->rows = rows;
    // Two bands a thread where they stay 64 rows or more: each band reads
    // the few rows above and below it that its taps need once more.
    j->bands = std::max(n, std::min(2 * n, rows / 64));
    j->left = j->bands;
    j->rc.assign(static_cast<size_t>(j->bands), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        current = j;
        jobs++;
    }
    work.notify_all();
    j->drain();
    {
        std::unique_lock<std::mutex> hold(j->m);
        j->finished.wait(hold, [&] { return j->left.load() == 0; });
    }
    for (const int e : j->rc)
        if (e) return e;
    return 0;
}

int threads_for(int asked) { return asked > 0 ? asked : platform::cpus_available(); }

}  // namespace chromdn
