// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The next frame file mapped by a thread of its own while the current one
// is converted. Mapping it with its pages read in and its page tables filled
// is most of a large frame's system time (the read from disk, the page
// cache's allocation, the page faults); done here, it runs beside the
// conversion instead of before it. It also asks for the file after that,
// so that the disk always has a frame to read. One mapping at a time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace chromdn {

class map_ahead {
public:
    map_ahead() = default;
    ~map_ahead();  // drops a mapping not taken, and ends the thread
    map_ahead(const map_ahead&) = delete;
    map_ahead& operator=(const map_ahead&) = delete;

    // Whether frames of `bytes` are worth it: below this, handing a frame
    // to the thread and back costs more than its mapping.
    static bool worth_it(size_t bytes);

    // Starts mapping the first len bytes of the regular file open as fd
    // (named `name`), which must stay open until take() or drop(), after
    // unmapping `done_with` (a mapping of len bytes, or nullptr) and asking
    // for the file named `after` (if it is a regular file). False when no
    // thread can be had: the caller then does it all itself.
    bool start(int fd, size_t len, const uint8_t* done_with, const std::string& name, const std::string& after);

    // Waits for the mapping started last: the mapping (the caller's to
    // unmap), or nullptr where none could be made.
    const uint8_t* take();

    // take(), and unmaps what it gave.
    void drop();

private:
    void loop();

    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    int fd = -1;
    size_t len = 0;
    const uint8_t* map = nullptr;
    const uint8_t* unmap = nullptr;
    std::string name, after;
    std::string asked_for;  // the file last asked for by name (the thread's own)
    bool asked = false, done = false, stop = false;
};

}  // namespace chromdn
