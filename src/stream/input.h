// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The input stream, read in large pieces into one buffer that holds a
// frame and a header line: a frame's planes are converted where they were
// read, and only the few bytes of the next frame read with them are moved.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace chromdn {

class input_stream {
public:
    // Reads the open descriptor fd (not taken over), for pieces of at
    // most `capacity` bytes. Throws std::bad_alloc.
    input_stream(int fd, size_t capacity);

    enum class got {
        ok,
        end,       // the input ended; pending() bytes came before its end
        too_long,  // no newline within the longest line asked for
        failed     // a read failed (errno says why)
    };
    // Makes room for pieces of `capacity` bytes, keeping what is pending.
    // Throws std::bad_alloc.
    void grow(size_t capacity);

    // The next line, without its newline, of at most `longest` bytes
    // with it.
    got line(std::string_view& out, size_t longest);
    // The next n bytes (n at most the capacity), at an address that is a
    // multiple of `align` (a power of two, at most 4096): bytes read
    // elsewhere are moved first.
    got bytes(const uint8_t*& out, size_t n, size_t align = 1);
    // Bytes read and not yet taken.
    size_t pending() const { return end - pos; }
    std::string_view peek() const { return {reinterpret_cast<const char*>(buf.get() + pos), end - pos}; }

private:
    got fill(size_t want);  // until `want` bytes are pending, or the input ends

    struct aligned_free {
        void operator()(uint8_t* p) const;
    };
    int fd;
    size_t capacity;
    std::unique_ptr<uint8_t[], aligned_free> buf;
    size_t pos = 0, end = 0;
    bool at_end = false;
};

}  // namespace chromdn
