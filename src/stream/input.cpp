// SPDX-License-Identifier: BSD-2-Clause
#include "input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform.h"

namespace chromdn {

namespace {
// Buffers reads from a descriptor and hands out header lines and frame bytes in place. Both line()
// and bytes() go through fill(), which reads until enough is pending between pos and end. What
// they return points into the buffer, so a later call that reads, moves or grows may invalidate
// it.
constexpr std::align_val_t page{4096};
}

void input_stream::aligned_free::operator()(uint8_t* p) const { ::operator delete[](p, page); }

input_stream::input_stream(int in, size_t cap)
    : fd(in), capacity(cap), buf(static_cast<uint8_t*>(::operator new[](cap, page))) {}

void input_stream::grow(size_t cap) {
    if (cap <= capacity) return;
    // Allocated before any member changes, so a bad_alloc leaves the stream as it was.
    std::unique_ptr<uint8_t[], aligned_free> bigger(static_cast<uint8_t*>(::operator new[](cap, page)));
    std::memcpy(bigger.get(), buf.get() + pos, end - pos);
    end -= pos;
    pos = 0;
    buf = std::move(bigger);
    capacity = cap;
}

// want must not exceed capacity. With capacity 100, pos 90, end 95 and want 20, only 10 bytes fit
// from pos, so the 5 pending ones move first.
input_stream::got input_stream::fill(size_t want) {
    while (end - pos < want) {
        if (at_end) return got::end;
        if (capacity - pos < want) {  // move what is pending to the front; it is short after a frame
            std::memmove(buf.get(), buf.get() + pos, end - pos);
            end -= pos;
            pos = 0;
        }
        const long r = platform::read_some(fd, buf.get() + end, capacity - end);
        if (r < 0) return got::failed;
        if (r == 0) at_end = true;
        end += static_cast<size_t>(r);
    }
    return got::ok;
}

input_stream::got input_stream::line(std::string_view& out, size_t longest) {
    size_t searched = 0;
    for (;;) {
        const auto* start = buf.get() + pos;
        const size_t n = std::min(end - pos, longest);
        if (const void* nl = std::memchr(start + searched, '\n', n - searched)) {
            const auto len = static_cast<size_t>(static_cast<const uint8_t*>(nl) - start);
            out = {reinterpret_cast<const char*>(start), len};
            pos += len + 1;
            return got::ok;
        }
        if (n == longest) return got::too_long;
        // Counted from pos, so it still holds after fill() moves the bytes.
        searched = n;
        // One byte more than is pending, so any read that brings data is enough.
        if (const got g = fill(end - pos + 1); g != got::ok) return g;
    }
}

input_stream::got input_stream::bytes(const uint8_t*& out, size_t n, size_t align) {
    if (pos % align != 0) {  // the buffer starts on a page: its front is aligned
        std::memmove(buf.get(), buf.get() + pos, end - pos);
        end -= pos;
        pos = 0;
    }
    if (const got g = fill(n); g != got::ok) return g;
    out = buf.get() + pos;
    pos += n;
    return got::ok;
}

}  // namespace chromdn
