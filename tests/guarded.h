// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Planes that sit against a page nobody may touch, so that a kernel that
// reads or writes one byte before or after its plane faults at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace guarded {

// Room for planes of up to `capacity` bytes, between two inaccessible pages.
class region {
public:
    explicit region(size_t capacity) {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        inner = (capacity + page - 1) / page * page;
        void* m = mmap(nullptr, inner + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        if (base) {
            mprotect(base, page, PROT_NONE);
            mprotect(base + page + inner, page, PROT_NONE);
        }
    }
    ~region() {
        if (base) munmap(base, inner + 2 * page);
    }
    region(const region&) = delete;
    region& operator=(const region&) = delete;
    bool ok() const { return base != nullptr; }

    // A plane of `rows` rows of `width` bytes, rows `stride` bytes apart,
    // whose last byte touches the page after (at_end) or whose first byte
    // touches the page before; nullptr if it does not fit.
    uint8_t* place(size_t width, size_t rows, size_t stride, bool at_end) {
        const size_t size = rows == 0 || width == 0 ? 0 : (rows - 1) * stride + width;
        if (size > inner) return nullptr;
        return at_end ? base + page + inner - size : base + page;
    }

private:
    size_t page = 4096, inner = 0;
    uint8_t* base = nullptr;
};

// Copies tight rows (width bytes each) into a placed plane, and back.
inline void put(uint8_t* plane, size_t stride, const std::vector<uint8_t>& tight, size_t width, size_t rows) {
    for (size_t r = 0; r < rows && width > 0; r++) std::memcpy(plane + r * stride, tight.data() + r * width, width);
}
inline std::vector<uint8_t> take(const uint8_t* plane, size_t stride, size_t width, size_t rows) {
    std::vector<uint8_t> tight(width * rows);
    for (size_t r = 0; r < rows && width > 0; r++) std::memcpy(tight.data() + r * width, plane + r * stride, width);
    return tight;
}

}  // namespace guarded
