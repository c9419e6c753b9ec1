// SPDX-License-Identifier: BSD-2-Clause
// Bands run on worker threads kept from call to call: starting a thread
// can cost more than converting a frame (doc/performance.md has the
// figures). The workers are started when a call first needs them, wait for
// bands between calls, and live as long as the process; a child made by
// fork() starts with a pool of its own, since its parent's workers are not
// in it.
#include "bands.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace chromdn_python {

namespace {

struct band_job {
    std::function<int(int, int)> band;  // band(first, count): a library call's result
    int rows = 0, bands = 0, threads = 0;  // bands of the rows, for as many threads
    std::atomic<int> next{0}, left{0};
    std::vector<int> rc;
    std::mutex m;
    std::condition_variable finished;

    // Claims bands and converts them until none is left unclaimed.
    void drain() {
        for (int i; (i = next.fetch_add(1)) < bands;) {
            const int first = static_cast<int>(static_cast<long long>(rows) * i / bands);
            const int end = static_cast<int>(static_cast<long long>(rows) * (i + 1) / bands);
            rc[static_cast<size_t>(i)] = band(first, end - first);
            if (left.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(m);
                finished.notify_all();
            }
        }
    }
};

class band_pool {
  public:
    // The job's bands on this thread and on up to bands - 1 workers; returns
    // once all are converted.
    void run(const std::shared_ptr<band_job>& job) {
        {
            std::lock_guard<std::mutex> lock(m);
            for (; workers + 1 < static_cast<size_t>(job->threads); workers++) {
                try {
                    std::thread(&band_pool::serve, this).detach();
                } catch (const std::system_error&) {  // no more threads: the bands go to those there are
                    break;
                }
            }
            queue.push_back(job);
        }
        for (int i = 1; i < job->threads; i++) work.notify_one();
        job->drain();
        done_with(job);
        std::unique_lock<std::mutex> lock(job->m);
        job->finished.wait(lock, [&] { return job->left.load() == 0; });
    }

  private:
    std::mutex m;
    std::condition_variable work;
    std::deque<std::shared_ptr<band_job>> queue;  // jobs that may have bands unclaimed
    size_t workers = 0;

    void serve() {
        for (;;) {
            std::shared_ptr<band_job> job;
            {
                std::unique_lock<std::mutex> lock(m);
                work.wait(lock, [&] { return !queue.empty(); });
                job = queue.front();
            }
            job->drain();
            done_with(job);
        }
    }
    // A job whose bands are all claimed leaves the queue.
    void done_with(const std::shared_ptr<band_job>& job) {
        std::lock_guard<std::mutex> lock(m);
        const auto at = std::find(queue.begin(), queue.end(), job);
        if (at != queue.end()) queue.erase(at);
    }
};

// The process's pool, never freed: its workers are never joined, and exit
// ends them wherever they wait.
band_pool* pool = nullptr;
std::mutex pool_lock;

band_pool& the_pool() {
    static const bool watching_forks = [] {
        pthread_atfork(nullptr, nullptr, [] { pool = nullptr; });  // the parent's workers are not in the child
        return true;
    }();
    (void)watching_forks;
    std::lock_guard<std::mutex> lock(pool_lock);
    if (!pool) pool = new band_pool;
    return *pool;
}

}  // namespace

// There are up to four bands a thread, of 32 rows at least, claimed as
// each thread comes to them: workers wake some tens of microseconds after
// the call, and the calling thread takes the bands they have not reached
// (a 1080p frame on four threads: 265 against 289 us with a band each, 4K
// 1103 against 1228).
int run_bands(int rows, int threads, std::function<int(int, int)> band) {
    const int n = std::max(1, std::min(threads, rows));
    if (n == 1) return band(0, rows);
    auto job = std::make_shared<band_job>();
    job->band = std::move(band);
    job->rows = rows;
    job->threads = n;
    job->bands = std::max(n, std::min(4 * n, rows / 32));
    job->left = job->bands;
    job->rc.assign(static_cast<size_t>(job->bands), 0);
    the_pool().run(job);
    for (int e : job->rc)
        if (e) return e;
    return 0;
}

}  // namespace chromdn_python
