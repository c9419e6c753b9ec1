// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// Splitting packed 4:2:2 (bytes Cb Y Cr Y) into a luma plane and two chroma
// planes, with the kernel of the level in use.

#include <cstddef>
#include <cstdint>

#include "kernels.h"

namespace chromdn {

// Splits the first n bytes of packed, from a position that is a multiple
// of 4, by byte position: odd bytes to luma, bytes at 0, 4, 8, ... to cb,
// bytes at 2, 6, 10, ... to cr.
inline void unpack_part(const uint8_t* packed, size_t n, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    active_kernels().unpack(packed, n, luma, cb, cr);
}

}  // namespace chromdn
